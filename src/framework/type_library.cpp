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

// The module's own platform and the other build's, as key names under a locale: a 64-bit module
// registers the library for win64, a 32-bit one for win32, side by side under one version key
// that both share. The other view of the registry is the other build's.
#if defined(_WIN64)
constexpr SYSKIND kOwnPlatform = SYS_WIN64;
constexpr wchar_t kOwnPlatformKey[] = L"win64";
constexpr wchar_t kOtherPlatformKey[] = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kOwnPlatform = SYS_WIN32;
constexpr wchar_t kOwnPlatformKey[] = L"win32";
constexpr wchar_t kOtherPlatformKey[] = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring WideGuid(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// A key's default value as text; empty when the key or the value is missing.
std::wstring DefaultValue(HKEY root, const std::wstring& key, REGSAM view = 0) {
  ScopedRegKey handle;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, handle.put()) != ERROR_SUCCESS) {
    return L"";
  }
  wchar_t value[MAX_PATH + 1] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(handle.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"";
  }
  return value;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  ScopedRegKey handle;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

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

std::wstring TypeLibrary::VersionKey() const {
  wchar_t version[16] = {};
  swprintf(version, std::size(version), L"%x.%x", major_, minor_);
  return L"TypeLib\\" + WideGuid(libid_) + L"\\" + version;
}

std::wstring TypeLibrary::PlatformKey(LCID lcid, const wchar_t* platform) const {
  wchar_t locale[16] = {};
  swprintf(locale, std::size(locale), L"%lx", static_cast<unsigned long>(lcid));
  return VersionKey() + L"\\" + locale + L"\\" + platform;
}

// Asked of the registry itself: a path lookup would fall back from win64 to the other build's
// win32 entry and report a library this module no longer has registered.
bool TypeLibrary::IsRegistered(LCID lcid) const {
  return KeyExists(HKEY_CLASSES_ROOT, PlatformKey(lcid, kOwnPlatformKey));
}

HRESULT TypeLibrary::Unregister() {
  // The library is registered under its own locale; not every platform finds that entry when
  // asked for locale 0, so both are looked at.
  const LCID own = EmbeddedLocale();
  for (LCID lcid : {LCID{0}, own}) {
    if (KeyExists(HKEY_CLASSES_ROOT, PlatformKey(lcid, kOtherPlatformKey))) {
      return UnregisterOwnPlatformOnly(lcid);
    }
  }
  HRESULT hr = UnRegisterTypeLib(libid_, major_, minor_, 0, kOwnPlatform);
  if (FAILED(hr) && own != 0) hr = UnRegisterTypeLib(libid_, major_, minor_, own, kOwnPlatform);
  // A library that is no longer registered is already where we want it.
  if (FAILED(hr) && (IsRegistered(0) || IsRegistered(own))) return hr;
  // The last build to go takes the interfaces' entries the other view may still hold.
  RemoveInterfacesFromTheOtherView();
  return S_OK;
}

// The other build is registered too: the library's key, its help folder and the interfaces'
// entries (which some systems keep in one place for both views) are its as well, so only this
// platform's entry goes, and a help folder naming this module's folder is given the other's.
HRESULT TypeLibrary::UnregisterOwnPlatformOnly(LCID lcid) {
  for (LCID each : {LCID{0}, lcid}) {
    const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, PlatformKey(each, kOwnPlatformKey).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
  }
  const std::wstring path = ModulePath();
  const std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  const std::wstring helpKey = VersionKey() + L"\\HELPDIR";
  if (CompareStringOrdinal(DefaultValue(HKEY_CLASSES_ROOT, helpKey).c_str(), -1, folder.c_str(), -1,
                           TRUE) == CSTR_EQUAL) {
    const std::wstring other = DefaultValue(HKEY_CLASSES_ROOT, PlatformKey(lcid, kOtherPlatformKey));
    const std::wstring otherFolder = other.substr(0, other.find_last_of(L"\\/") + 1);
    RegSetValueW(HKEY_CLASSES_ROOT, helpKey.c_str(), REG_SZ, otherFolder.c_str(),
                 static_cast<DWORD>(otherFolder.size() * sizeof(wchar_t)));
  }
  return S_OK;
}

// Each interface of the library whose entry in the other view still names this library.
void TypeLibrary::RemoveInterfacesFromTheOtherView() const {
  Microsoft::WRL::ComPtr<ITypeLib> library;
  if (FAILED(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library))) return;
  ScopedRegKey interfaces;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Interface", 0, KEY_READ | KEY_SET_VALUE | DELETE | kOtherView,
                    interfaces.put()) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring libid = WideGuid(libid_);
  for (UINT i = 0, count = library->GetTypeInfoCount(); i < count; ++i) {
    TYPEKIND kind = TKIND_MAX;
    if (FAILED(library->GetTypeInfoType(i, &kind)) ||
        (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE)) {
      continue;
    }
    Microsoft::WRL::ComPtr<ITypeInfo> info;
    TYPEATTR* attr = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info)) || FAILED(info->GetTypeAttr(&attr))) continue;
    const std::wstring iid = WideGuid(attr->guid);
    info->ReleaseTypeAttr(attr);
    if (CompareStringOrdinal(DefaultValue(interfaces.get(), iid + L"\\TypeLib").c_str(), -1,
                             libid.c_str(), -1, TRUE) == CSTR_EQUAL) {
      RegDeleteTreeW(interfaces.get(), iid.c_str());
    }
  }
}

void TypeLibrary::ReleaseCache() {
  ExclusiveGuard guard(&lock_);
  infos_.clear();
  library_.Reset();
}

}  // namespace quillet
