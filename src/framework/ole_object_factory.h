// Class factories of the module, each with the registry table of the class it makes.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "framework/registry_table.h"

namespace quillet {

// Makes one object of the class: outer is the controlling unknown when aggregated.
using CreateObjectFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);

// A placeholder of one class's own for its registration table, and its 8-bit text:
// {L"VERSIONED_PROGID", "Thing.Name.1"} makes every %VERSIONED_PROGID% that name.
struct RegistryName {
  const wchar_t* placeholder;
  const char* text;
};

// What a factory writes on registration and removes on unregistration. The tables may use
// %CLSID%, %PROGID%, %TYPENAME% (from the string resource), %MODULE% (this module's path),
// %LIBID% (the module's type library) and the placeholders of names, the class's own.
//
// On 64-bit Windows the 32-bit and the 64-bit build each have their own view of CLSID, but a
// ProgID is one key both views share. removedKeys are this view's own; sharedKeys (the ProgID)
// go only when the class is no longer registered in the other view either, so unregistering one
// build leaves the other creatable by name.
struct FactoryRegistration {
  const RegistryEntry* entries;
  size_t entryCount;
  const wchar_t* const* removedKeys;
  size_t removedKeyCount;
  const wchar_t* const* sharedKeys = nullptr;
  size_t sharedKeyCount = 0;
  const RegistryName* names = nullptr;
  size_t nameCount = 0;
};

// One static factory per class, created with the module and living as long as it. It is not
// single-use: every CreateInstance makes a new object. References to the factory hold the
// module loaded.
class COleObjectFactory : public IClassFactory {
 public:
  COleObjectFactory(const CLSID& clsid, const char* progId, UINT typeNameId,
                    CreateObjectFunction create, const FactoryRegistration& registration);
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;
  virtual ~COleObjectFactory() = default;

  const CLSID& Clsid() const { return clsid_; }
  const char* ProgId() const { return progId_; }

  // Writes (true) or removes (false) the class's registry entries under root.
  bool UpdateRegistry(bool registering, HKEY root, const GUID& libid) const;
  RegistryVariables Variables(const GUID& libid) const;

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  bool IsRegisteredInTheOtherView(HKEY root) const;

  CLSID clsid_;
  const char* progId_;
  UINT typeNameId_;
  CreateObjectFunction create_;
  FactoryRegistration registration_;
};

// The text form "{XXXXXXXX-...}" of a GUID, in 8-bit text.
std::string GuidText(const GUID& guid);

// A string resource of the module as 8-bit text; empty when it is missing.
std::string LoadResourceText(UINT id);

}  // namespace quillet
