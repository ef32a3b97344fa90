// The move-only holder template; holders for kernel handles, local memory, registry keys, windows.
#pragma once

#include <windows.h>

#include <utility>

namespace quillet {

// Runs close, a holder's close call, and puts the thread's last-error value back as it was. Every
// holder closes through this, so a caller can close and still report why it failed.
template <typename Close>
void CloseKeepingLastError(Close close) {
  const DWORD lastError = GetLastError();
  close();
  SetLastError(lastError);
}

// Owns one handle and closes it once. Traits supply the type, the empty values (a kind may have
// two, such as null and INVALID_HANDLE_VALUE) and the close call. Closing never disturbs the
// thread's last-error value, so a caller can close and still report why it failed.
//
//   ScopedHandle file(CreateFileA(...));
//   if (!file) return Fail(GetLastError());
template <typename Traits>
class ScopedObject {
 public:
  using Handle = typename Traits::Handle;

  ScopedObject() = default;
  explicit ScopedObject(Handle h) : handle_(h) {}
  ScopedObject(ScopedObject&& other) noexcept : handle_(other.release()) {}
  ScopedObject& operator=(ScopedObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedObject(const ScopedObject&) = delete;
  ScopedObject& operator=(const ScopedObject&) = delete;
  ~ScopedObject() { reset(); }

  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }
  Handle get() const { return handle_; }

  // Gives up ownership without closing.
  Handle release() { return std::exchange(handle_, Traits::Empty()); }

  // Closes what is held (if anything) and takes h.
  void reset(Handle h = Traits::Empty()) {
    Handle old = std::exchange(handle_, h);
    if (Traits::IsValid(old)) CloseKeepingLastError([old] { Traits::Close(old); });
  }

  // Closes what is held and returns the slot for an API that writes a new handle into it.
  Handle* put() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Empty();
};

struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { CloseHandle(h); }
};

// Memory the system allocated with LocalAlloc for us (FormatMessage's buffer, say).
template <typename T>
struct LocalMemoryTraits {
  using Handle = T*;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { LocalFree(h); }
};

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { RegCloseKey(h); }
};

// Only for windows we created and own; a window someone else owns is a plain HWND.
struct WindowTraits {
  using Handle = HWND;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) {
    if (IsWindow(h)) DestroyWindow(h);
  }
};

using ScopedHandle = ScopedObject<KernelHandleTraits>;
template <typename T>
using ScopedLocalMem = ScopedObject<LocalMemoryTraits<T>>;
using ScopedRegKey = ScopedObject<RegistryKeyTraits>;
using ScopedWindow = ScopedObject<WindowTraits>;

}  // namespace quillet
