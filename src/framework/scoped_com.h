// Holders for COM task memory, BSTRs and VARIANTs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <utility>

#include "core/wiped_text.h"
#include "framework/scoped_handle.h"

namespace quillet {

// Memory a COM call allocated for us with CoTaskMemAlloc (a user type name, a page list).
template <typename T>
struct CoTaskMemTraits {
  using Handle = T*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { CoTaskMemFree(h); }
};

template <typename T>
using ScopedCoMem = ScopedObject<CoTaskMemTraits<T>>;

// A BSTR may hold a request with a card's track, a password or a reply with keys: its bytes are
// overwritten before it goes back to the system's string cache.
inline void WipeBstr(BSTR text) {
  if (text != nullptr) WipeBytes(text, SysStringByteLen(text));
}

inline void WipeAndFreeBstr(BSTR text) {
  WipeBstr(text);
  SysFreeString(text);
}

struct BstrTraits {
  using Handle = BSTR;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { WipeAndFreeBstr(h); }
};

// Owns one BSTR. The constructors copy text into a new BSTR; a BSTR someone hands over is
// taken with reset, or written by an API through put.
class ScopedBstr : public ScopedObject<BstrTraits> {
 public:
  ScopedBstr() = default;
  // The wide form of 8-bit text in the ANSI code page; embedded NULs are kept.
  explicit ScopedBstr(const std::string& text);
  explicit ScopedBstr(const wchar_t* text) { reset(SysAllocString(text)); }
};

// Owns what one VARIANT holds; VariantClear on destruction and before it takes anything else.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&value_); }
  // Takes over what value holds.
  explicit ScopedVariant(const VARIANT& value) : value_(value) {}
  // VT_I4.
  explicit ScopedVariant(LONG value);
  // VT_BSTR with the wide form of 8-bit text in the ANSI code page.
  explicit ScopedVariant(const std::string& text);
  // VT_BOOL.
  static ScopedVariant Boolean(bool value);

  ScopedVariant(ScopedVariant&& other) noexcept : value_(other.release()) {}
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { reset(); }

  // Holds anything but VT_EMPTY.
  bool valid() const { return V_VT(&value_) != VT_EMPTY; }
  explicit operator bool() const { return valid(); }
  VARTYPE type() const { return V_VT(&value_); }
  VARIANT* get() { return &value_; }
  const VARIANT* get() const { return &value_; }

  // Gives up what is held without clearing it; the holder is left VT_EMPTY.
  VARIANT release();
  // Clears what is held and takes over value (which must not be what is held).
  void reset(const VARIANT& value);
  void reset();
  // Clears what is held and returns the variant for an API that writes a new value into it.
  VARIANT* put() {
    reset();
    return &value_;
  }

 private:
  VARIANT value_;
};

}  // namespace quillet
