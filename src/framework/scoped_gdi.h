// Holders for GDI objects, memory DCs, window DCs, paint DCs and an object selected into a DC.
#pragma once

#include <windows.h>

#include <utility>

#include "framework/scoped_handle.h"

namespace quillet {

struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { DeleteObject(h); }
};

// A memory device context from CreateCompatibleDC, which DeleteDC ends.
struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { DeleteDC(h); }
};

using ScopedGdiObject = ScopedObject<GdiObjectTraits>;
using ScopedMemoryDc = ScopedObject<MemoryDcTraits>;

// Selects object into dc for one scope and selects the one it replaced back at the end. Declare
// it after the holders of the object and the DC, so the object leaves the DC before either goes.
// A null object or DC selects nothing; a selection the DC refused is not valid.
//
//   ScopedGdiObject pen(CreatePen(PS_SOLID, 1, colour));
//   ScopedSelectObject selected(dc, pen.get());
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
  ~ScopedSelectObject() { reset(); }

  bool valid() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }
  explicit operator bool() const { return valid(); }
  // The object the selection replaced.
  HGDIOBJ get() const { return previous_; }

  // Selects the replaced object back now.
  void reset() {
    const HGDIOBJ previous = std::exchange(previous_, nullptr);
    if (previous == nullptr || previous == HGDI_ERROR) return;
    CloseKeepingLastError([&] { SelectObject(dc_, previous); });
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A window's client-area DC from GetDC (or the whole window's from GetWindowDC), given back
// with ReleaseDC.
class ScopedWindowDc {
 public:
  ScopedWindowDc() = default;
  explicit ScopedWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  // Takes over dc, a DC of window that ReleaseDC ends (one GetDCEx answered, say).
  ScopedWindowDc(HWND window, HDC dc) : window_(window), dc_(dc) {}
  static ScopedWindowDc WholeWindow(HWND window) {
    return ScopedWindowDc(window, GetWindowDC(window));
  }
  ScopedWindowDc(ScopedWindowDc&& other) noexcept
      : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
  ScopedWindowDc& operator=(ScopedWindowDc&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = other.window_;
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  ScopedWindowDc(const ScopedWindowDc&) = delete;
  ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
  ~ScopedWindowDc() { reset(); }

  bool valid() const { return dc_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HDC get() const { return dc_; }

  void reset() {
    const HDC dc = std::exchange(dc_, nullptr);
    if (dc != nullptr) CloseKeepingLastError([&] { ReleaseDC(window_, dc); });
  }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
};

// One WM_PAINT's BeginPaint and its EndPaint, which follows whatever BeginPaint answered. Moving
// hands the EndPaint on and reset ends the paint early. There is no release: EndPaint needs this
// holder's PAINTSTRUCT, so a paint is ended here or handed on whole.
class ScopedPaintDc {
 public:
  ScopedPaintDc() = default;
  explicit ScopedPaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ScopedPaintDc(ScopedPaintDc&& other) noexcept
      : window_(std::exchange(other.window_, nullptr)),
        paint_(other.paint_),
        dc_(std::exchange(other.dc_, nullptr)) {}
  ScopedPaintDc& operator=(ScopedPaintDc&& other) noexcept {
    if (this != &other) {
      reset();
      window_ = std::exchange(other.window_, nullptr);
      paint_ = other.paint_;
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  ScopedPaintDc(const ScopedPaintDc&) = delete;
  ScopedPaintDc& operator=(const ScopedPaintDc&) = delete;
  ~ScopedPaintDc() { reset(); }

  bool valid() const { return dc_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HDC get() const { return dc_; }
  // What BeginPaint answered; rcPaint is what needs paint.
  const PAINTSTRUCT& paint() const { return paint_; }

  // Ends the paint now.
  void reset() {
    const HWND window = std::exchange(window_, nullptr);
    dc_ = nullptr;
    if (window != nullptr) CloseKeepingLastError([&] { EndPaint(window, &paint_); });
  }

 private:
  HWND window_ = nullptr;
  PAINTSTRUCT paint_ = {};
  HDC dc_ = nullptr;
};

}  // namespace quillet
