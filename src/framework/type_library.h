// The module's type library: registration, loading and a cache of type information.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

namespace quillet {

// One library identified by LIBID and version, embedded in the module as TYPELIB 1. Type
// information is loaded once per interface and shared by every object of the module; any
// apartment may ask (type information objects are free-threaded).
class TypeLibrary {
 public:
  TypeLibrary(const GUID& libid, WORD major, WORD minor);
  TypeLibrary(const TypeLibrary&) = delete;
  TypeLibrary& operator=(const TypeLibrary&) = delete;

  const GUID& Libid() const { return libid_; }

  // Type information of the interface or class guid. The registered library is loaded by
  // identifier, version and locale; a module whose library is not registered still answers
  // from its own embedded copy, so automation works before (and without) registration.
  HRESULT GetTypeInfo(REFGUID guid, LCID lcid, ITypeInfo** out);

  // Registers / unregisters the library embedded in the module, for the module's own platform
  // (win32 or win64). Unregistering asks for locale 0 and then for the library's own; a library
  // that is not registered is not an error. While the other build's platform entry is there, only
  // this platform's entry goes: the rest serves the other build.
  HRESULT Register();
  HRESULT Unregister();

  // Drops the cached library and type information (when the module may unload).
  void ReleaseCache();

 private:
  HRESULT FindTypeInfo(REFGUID guid, LCID lcid, ITypeInfo** out);
  HRESULT LoadOnce(LCID lcid);
  LCID EmbeddedLocale() const;
  bool IsRegistered(LCID lcid) const;
  std::wstring VersionKey() const;
  std::wstring PlatformKey(LCID lcid, const wchar_t* platform) const;
  HRESULT UnregisterOwnPlatformOnly(LCID lcid);
  void RemoveInterfacesFromTheOtherView() const;

  GUID libid_;
  WORD major_;
  WORD minor_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  Microsoft::WRL::ComPtr<ITypeLib> library_;
  std::vector<std::pair<GUID, Microsoft::WRL::ComPtr<ITypeInfo>>> infos_;
};

// Full path of the module that holds our resources (the OCX, or the program in tests).
std::wstring ModulePath();

}  // namespace quillet
