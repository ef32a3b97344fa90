// The module's type library: registration, loading and a cache of type information.
#include "framework/type_library.h"

#include <cwchar>
#include <iterator>
#include <string>

#include "framework/com_object.h"
#include "framework/module_instance.h"
#include "framework/scoped_com.h"
#include "framework/scoped_handle.h"

namespace quillet {
namespace {

class ExclusiveGuard {
 public:
  explicit ExclusiveGuard(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~ExclusiveGuard() { ReleaseSRWLockExclusive(lock_); }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

 private:
  SRWLOCK* lock_;
};

// The attributes GetLibAttr answered, given back to their library with ReleaseTLibAttr.
class ScopedLibAttr {
 public:
  explicit ScopedLibAttr(ITypeLib* library) : library_(library) {}
  ~ScopedLibAttr() {
    if (attr_) CloseKeepingLastError([this] { library_->ReleaseTLibAttr(attr_); });
  }
  ScopedLibAttr(const ScopedLibAttr&) = delete;
  ScopedLibAttr& operator=(const ScopedLibAttr&) = delete;
  const TLIBATTR* get() const { return attr_; }
  // The slot GetLibAttr writes; call it once.
  TLIBATTR** put() { return &attr_; }

 private:
  ITypeLib* library_;
  TLIBATTR* attr_ = nullptr;
};

}  // namespace

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(ModuleInstance(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

TypeLibrary::TypeLibrary(const GUID& libid, WORD major, WORD minor)
    : libid_(libid), major_(major), minor_(minor) {}

HRESULT TypeLibrary::LoadOnce(LCID lcid) {
  if (library_) return S_OK;
  Microsoft::WRL::ComPtr<ITypeLib> library;
  HRESULT hr = LoadRegTypeLib(libid_, major_, minor_, lcid, &library);
  if (FAILED(hr)) {
    hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
  }
  library_ = library;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfo(REFGUID guid, LCID lcid, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return ComBoundary([&] { return FindTypeInfo(guid, lcid, out); });
}

HRESULT TypeLibrary::FindTypeInfo(REFGUID guid, LCID lcid, ITypeInfo** out) {
  ExclusiveGuard guard(&lock_);
  for (auto& [id, info] : infos_) {
    if (id == guid) return info.CopyTo(out);
  }
  HRESULT hr = LoadOnce(lcid);
  if (FAILED(hr)) return hr;
  Microsoft::WRL::ComPtr<ITypeInfo> info;
  hr = library_->GetTypeInfoOfGuid(guid, &info);
  if (FAILED(hr)) return hr;
  infos_.emplace_back(guid, info);
  return info.CopyTo(out);
}

namespace {

// The module's own platform, and the key name of its registration under a locale: a 64-bit
// module registers the library for win64, a 32-bit one for win32, side by side under one version
// key that both share.
#if defined(_WIN64)
constexpr SYSKIND kOwnPlatform = SYS_WIN64;
constexpr wchar_t kOwnPlatformKey[] = L"win64";
#else
constexpr SYSKIND kOwnPlatform = SYS_WIN32;
constexpr wchar_t kOwnPlatformKey[] = L"win32";
#endif

}  // namespace

HRESULT TypeLibrary::Register() {
  const std::wstring path = ModulePath();
  Microsoft::WRL::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  // The help directory is the module's own folder.
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  std::wstring file = path;
  return RegisterTypeLib(library.Get(), file.data(), folder.empty() ? nullptr : folder.data());
}

LCID TypeLibrary::EmbeddedLocale() const {
  Microsoft::WRL::ComPtr<ITypeLib> library;
  if (FAILED(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library))) return 0;
  ScopedLibAttr attr(library.Get());
  if (FAILED(library->GetLibAttr(attr.put()))) return 0;
  return attr.get()->lcid;
}

// Asked of the registry itself: a path lookup would fall back from win64 to the other build's
// win32 entry and report a library this module no longer has registered.
bool TypeLibrary::IsRegistered(LCID lcid) const {
  wchar_t libid[40] = {};
  StringFromGUID2(libid_, libid, 40);
  wchar_t key[128] = {};
  swprintf(key, std::size(key), L"TypeLib\\%ls\\%x.%x\\%lx\\%ls", libid, major_, minor_,
           static_cast<unsigned long>(lcid), kOwnPlatformKey);
  ScopedRegKey handle;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

HRESULT TypeLibrary::Unregister() {
  // Only this platform's entry goes; the other build's stays, and with it the library's key.
  HRESULT hr = UnRegisterTypeLib(libid_, major_, minor_, 0, kOwnPlatform);
  if (SUCCEEDED(hr)) return hr;
  // The library is registered under its own locale; not every platform finds that entry when
  // asked for locale 0, so ask for that locale as well.
  const LCID own = EmbeddedLocale();
  if (own != 0) hr = UnRegisterTypeLib(libid_, major_, minor_, own, kOwnPlatform);
  if (SUCCEEDED(hr)) return hr;
  // A library that is no longer registered is already where we want it.
  if (!IsRegistered(0) && !IsRegistered(own)) return S_OK;
  return hr;
}

void TypeLibrary::ReleaseCache() {
  ExclusiveGuard guard(&lock_);
  infos_.clear();
  library_.Reset();
}

}  // namespace quillet
