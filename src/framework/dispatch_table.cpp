// Dispatch by DISPID from a table of methods, with the argument conversion script hosts need.
#include "framework/dispatch_table.h"

#include <new>
#include <type_traits>
#include <vector>

#include "framework/scoped_com.h"

namespace quillet {
namespace {

// The converted arguments, cleared whatever way the call ends. A method takes them as one array
// of VARIANT, which an array of these holders is.
static_assert(sizeof(ScopedVariant) == sizeof(VARIANT) && std::is_standard_layout_v<ScopedVariant>);
class ArgumentList {
 public:
  explicit ArgumentList(UINT count) : values_(count) {}
  VARIANT* data() { return reinterpret_cast<VARIANT*>(values_.data()); }
  // The empty slot for argument i, for the conversion that writes it.
  VARIANT* put(size_t i) { return values_[i].put(); }

 private:
  std::vector<ScopedVariant> values_;
};

// Where parameter `position` sits in rgvarg: a named argument wins, otherwise positional
// arguments follow the named ones in reverse order. -1 when it was not passed.
int ArgumentIndex(const DISPPARAMS& params, UINT position) {
  for (UINT i = 0; i < params.cNamedArgs; ++i) {
    if (params.rgdispidNamedArgs[i] == static_cast<DISPID>(position)) return static_cast<int>(i);
  }
  const UINT positional = params.cArgs - params.cNamedArgs;
  if (position < positional) return static_cast<int>(params.cArgs - 1 - position);
  return -1;
}

}  // namespace

HRESULT CoerceArgument(const VARIANT& source, VARTYPE type, VARIANT* out) {
  const VARIANT* value = &source;
  // VBScript passes variables as VT_VARIANT|VT_BYREF; look through to the value itself.
  while (V_VT(value) == (VT_VARIANT | VT_BYREF)) {
    value = V_VARIANTREF(value);
    if (!value) return DISP_E_TYPEMISMATCH;
  }
  // Every parameter of ours is required; this is how a host marks one it left out.
  if (V_VT(value) == VT_ERROR && V_ERROR(value) == DISP_E_PARAMNOTFOUND) {
    return DISP_E_PARAMNOTOPTIONAL;
  }
  HRESULT hr = VariantChangeType(out, const_cast<VARIANT*>(value), 0, type);
  if (hr == DISP_E_OVERFLOW) return hr;
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

const DispatchEntry* FindDispatchEntry(const DispatchEntry* table, size_t count, DISPID dispid) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].dispid == dispid) return &table[i];
  }
  return nullptr;
}

HRESULT InvokeDispatchEntry(COleControl* self, const DispatchEntry& entry, WORD flags,
                            DISPPARAMS* params, VARIANT* result, UINT* argError) {
  // A method may be called as a method or read like a property (VBScript does both).
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs != entry.paramCount) return DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  for (UINT i = 0; i < params->cNamedArgs; ++i) {
    const DISPID name = params->rgdispidNamedArgs[i];
    if (name < 0 || static_cast<UINT>(name) >= entry.paramCount) {
      if (argError) *argError = i;
      return DISP_E_PARAMNOTFOUND;
    }
  }

  ArgumentList args(entry.paramCount);
  for (UINT p = 0; p < entry.paramCount; ++p) {
    const int index = ArgumentIndex(*params, p);
    // The count was right, so another argument named a parameter twice and this one has none.
    if (index < 0) return DISP_E_PARAMNOTOPTIONAL;
    const HRESULT hr = CoerceArgument(params->rgvarg[index], entry.params[p], args.put(p));
    if (FAILED(hr)) {
      if (argError) *argError = static_cast<UINT>(index);
      return hr;
    }
  }

  ScopedVariant value;
  HRESULT hr;
  try {
    hr = entry.call(self, args.data(), value.get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (FAILED(hr)) return hr;
  if (result) *result = value.release();  // the caller's variant holds nothing of ours yet
  return S_OK;
}

}  // namespace quillet
