// Holders for COM task memory, BSTRs and VARIANTs.
#include "framework/scoped_com.h"

#include "framework/text.h"

namespace quillet {

// Builds BSTRs and VARIANTs and hands their ownership on. Each value keeps a single owner: release
// empties the holder without freeing anything, and reset stores the new value before it clears the
// old one.
ScopedBstr::ScopedBstr(const std::string& text) {
  const std::wstring wide = ToWide(text);
  reset(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

ScopedVariant::ScopedVariant(LONG value) {
  VariantInit(&value_);
  V_VT(&value_) = VT_I4;
  V_I4(&value_) = value;
}

ScopedVariant::ScopedVariant(const std::string& text) {
  VariantInit(&value_);
  V_VT(&value_) = VT_BSTR;
  // The temporary gives its string up here, so the variant's VariantClear frees it and not the
  // temporary's destructor.
  V_BSTR(&value_) = ScopedBstr(text).release();
}

ScopedVariant ScopedVariant::Boolean(bool value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return ScopedVariant(v);
}

VARIANT ScopedVariant::release() {
  const VARIANT out = value_;
  VariantInit(&value_);
  return out;
}

void ScopedVariant::reset(const VARIANT& value) {
  VARIANT old = std::exchange(value_, value);
  CloseKeepingLastError([&] {
    // A text goes wiped, as a ScopedBstr's does.
    if (V_VT(&old) == VT_BSTR) WipeBstr(V_BSTR(&old));
    VariantClear(&old);
  });
}

void ScopedVariant::reset() {
  VARIANT empty;
  VariantInit(&empty);
  reset(empty);
}

}  // namespace quillet
