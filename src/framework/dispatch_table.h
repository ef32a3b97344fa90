// Dispatch by DISPID from a table of methods, with the argument conversion script hosts need.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <type_traits>
#include <utility>

#include "core/wiped_text.h"
#include "framework/text.h"

namespace quillet {

class COleControl;

// One dispatch method: its DISPID, the automation types of its result and parameters (in
// declared order) and a thunk that calls the member function with converted arguments.
struct DispatchEntry {
  DISPID dispid;
  VARTYPE result;
  const VARTYPE* params;
  UINT paramCount;
  HRESULT (*call)(COleControl* self, VARIANT* args, VARIANT* result);
};

// Converts one argument as a script host passes it (by value, by reference, or as a variant
// by reference) to the declared type. DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it cannot,
// DISP_E_PARAMNOTOPTIONAL when the host marked the argument as left out.
HRESULT CoerceArgument(const VARIANT& source, VARTYPE type, VARIANT* out);

// The whole IDispatch::Invoke for one entry: flags, argument count, named and positional
// arguments, conversion, the call, and the result. argError gets the rgvarg index of an
// argument that could not be converted or whose name is no parameter of the method.
HRESULT InvokeDispatchEntry(COleControl* self, const DispatchEntry& entry, WORD flags,
                            DISPPARAMS* params, VARIANT* result, UINT* argError);

const DispatchEntry* FindDispatchEntry(const DispatchEntry* table, size_t count, DISPID dispid);

// How a C++ parameter or result type travels in a VARIANT. Strings arrive as 8-bit text;
// string results are BSTRs the method allocated and the caller frees.
template <typename T>
struct DispatchType;

// A string argument for the length of one call. It may be a request with a card's track or a
// password, so its bytes are overwritten when the call is over.
class ArgumentText {
 public:
  explicit ArgumentText(std::string text) : text_(std::move(text)) {}
  ArgumentText(const ArgumentText&) = delete;
  ArgumentText& operator=(const ArgumentText&) = delete;
  ~ArgumentText() { WipeText(text_); }
  operator const std::string&() const { return text_; }

 private:
  std::string text_;
};

template <>
struct DispatchType<const std::string&> {
  static constexpr VARTYPE kType = VT_BSTR;
  static ArgumentText Get(const VARIANT& v) { return ArgumentText(BstrToAnsi(V_BSTR(&v))); }
};

template <>
struct DispatchType<short> {
  static constexpr VARTYPE kType = VT_I2;
  static short Get(const VARIANT& v) { return V_I2(&v); }
  static void Set(VARIANT* out, short value) {
    V_VT(out) = VT_I2;
    V_I2(out) = value;
  }
};

template <>
struct DispatchType<BSTR> {
  static constexpr VARTYPE kType = VT_BSTR;
  static void Set(VARIANT* out, BSTR value) {
    V_VT(out) = VT_BSTR;
    V_BSTR(out) = value;
  }
};

template <>
struct DispatchType<void> {
  static constexpr VARTYPE kType = VT_EMPTY;
};

template <auto Method>
struct DispatchMethod;

template <typename Class, typename Result, typename... Args, Result (Class::*Method)(Args...)>
struct DispatchMethod<Method> {
  static constexpr VARTYPE kResult = DispatchType<Result>::kType;
  static constexpr UINT kCount = sizeof...(Args);
  // One spare slot so a method without parameters still has an array.
  static constexpr VARTYPE kParams[sizeof...(Args) + 1] = {DispatchType<Args>::kType..., VT_EMPTY};

  static HRESULT Call(COleControl* self, VARIANT* args, VARIANT* result) {
    return Apply(static_cast<Class*>(self), args, result, std::index_sequence_for<Args...>{});
  }

 private:
  template <size_t... I>
  static HRESULT Apply(Class* object, VARIANT* args, VARIANT* result, std::index_sequence<I...>) {
    (void)args;
    if constexpr (std::is_void_v<Result>) {
      (object->*Method)(DispatchType<Args>::Get(args[I])...);
    } else {
      DispatchType<Result>::Set(result, (object->*Method)(DispatchType<Args>::Get(args[I])...));
    }
    return S_OK;
  }
};

// A table row for a member function of the control:
//   quillet::DispatchFunction<&CQuilletCtrl::SetConnectTimeout>(7)
template <auto Method>
constexpr DispatchEntry DispatchFunction(DISPID dispid) {
  using M = DispatchMethod<Method>;
  return DispatchEntry{dispid, M::kResult, M::kParams, M::kCount, &M::Call};
}

}  // namespace quillet
