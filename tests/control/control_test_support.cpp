// Helpers shared by the control tests: calling through IDispatch, reading response fields and
// finding the processing dialog.
#include "tests/control/control_test_support.h"

#include <algorithm>

#include "framework/text.h"

namespace quillet::testing {

// Frees the values held here, strings included. A by-reference VARIANT points at the caller's
// variable, so it is left alone.
Args::~Args() {
  for (VARIANT& v : values) {
    if (!(V_VT(&v) & VT_BYREF)) VariantClear(&v);
  }
}

Args& Args::Bstr(const wchar_t* text) {
  VARIANT v;
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  values.push_back(v);
  return *this;
}

Args& Args::I2(short value) {
  VARIANT v;
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  values.push_back(v);
  return *this;
}

Args& Args::I4(LONG value) {
  VARIANT v;
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  values.push_back(v);
  return *this;
}

Args& Args::R8(double value) {
  VARIANT v;
  V_VT(&v) = VT_R8;
  V_R8(&v) = value;
  values.push_back(v);
  return *this;
}

// Copies the VARIANT bit for bit: a BSTR passed by value is then freed by the destructor, and the
// caller must not free it too.
Args& Args::Raw(const VARIANT& value) {
  values.push_back(value);
  return *this;
}

std::string CallResult::Text() const {
  return V_VT(&value) == VT_BSTR ? BstrToAnsi(V_BSTR(&value)) : "<not a string>";
}

void Invoke(IDispatch* dispatch, DISPID dispid, const Args& args, CallResult* out, WORD flags) {
  // DISPPARAMS holds arguments last first: Bstr(a).I2(0) puts the 0 in rgvarg[0] and the string in
  // rgvarg[1]. These are shallow copies that args still owns, so they are not cleared here.
  std::vector<VARIANT> reversed(args.values.rbegin(), args.values.rend());
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                       static_cast<UINT>(reversed.size()), 0};
  VariantInit(&out->value);
  // A value no argument index takes, so a test can tell an untouched argError from index 0.
  out->argError = ~0u;
  out->hr = dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out->value,
                             nullptr, &out->argError);
}

namespace {

BOOL CALLBACK FindProcessingDialog(HWND window, LPARAM out) {
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  // TRUE goes on to the thread's next window; FALSE below ends the search at the first exact
  // match.
  if (std::string(title) != "Processing . . .") return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

}  // namespace

// Null when the thread has no such window at the moment of the call.
HWND ProcessingDialogOf(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, &FindProcessingDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Takes the first element of that name, written without attributes. For A in <A>x</A>, start is 0
// and end is 4, so one character is taken from position 3: x. An empty element gives an empty
// string, distinct from <missing>.
std::string Field(const std::string& document, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = document.find(open);
  if (start == std::string::npos) return "<missing>";
  const size_t end = document.find("</" + name + ">", start);
  if (end == std::string::npos) return "<missing>";
  return document.substr(start + open.size(), end - start - open.size());
}

}  // namespace quillet::testing
