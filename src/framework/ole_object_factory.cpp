// Class factories of the module, each with the registry table of the class it makes.
#include "framework/ole_object_factory.h"

#include <iterator>

#include "framework/com_object.h"
#include "framework/module_instance.h"
#include "framework/text.h"
#include "framework/type_library.h"

namespace quillet {

std::string GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return ToAnsi(std::wstring(text));
}

std::string LoadResourceText(UINT id) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadString hands back a pointer into the resource itself.
  const int length = LoadStringW(ModuleInstance(), id, reinterpret_cast<wchar_t*>(&text), 0);
  if (length <= 0 || !text) return std::string();
  return ToAnsi(text, static_cast<size_t>(length));
}

COleObjectFactory::COleObjectFactory(const CLSID& clsid, const char* progId, UINT typeNameId,
                                     CreateObjectFunction create,
                                     const FactoryRegistration& registration)
    : clsid_(clsid),
      progId_(progId),
      typeNameId_(typeNameId),
      create_(create),
      registration_(registration) {}

RegistryVariables COleObjectFactory::Variables(const GUID& libid) const {
  return RegistryVariables{
      {"CLSID", GuidText(clsid_)},
      {"PROGID", progId_ ? progId_ : ""},
      {"TYPENAME", LoadResourceText(typeNameId_)},
      {"MODULE", ToAnsi(ModulePath())},
      {"LIBID", GuidText(libid)},
  };
}

bool COleObjectFactory::UpdateRegistry(bool registering, HKEY root, const GUID& libid) const {
  const RegistryVariables variables = Variables(libid);
  if (registering) {
    return WriteRegistryEntries(root, registration_.entries, registration_.entryCount,
                                variables) == ERROR_SUCCESS;
  }
  return DeleteRegistryTrees(root, registration_.removedKeys, registration_.removedKeyCount,
                             variables) == ERROR_SUCCESS;
}

STDMETHODIMP COleObjectFactory::QueryInterface(REFIID riid, void** out) {
  static const InterfaceEntry kInterfaces[] = {
      {&IID_IClassFactory, &InterfaceCast<COleObjectFactory, IClassFactory>},
  };
  return QueryInterfaceFromTable(this, kInterfaces, std::size(kInterfaces), riid, out);
}

// The factory is a static object; its references only keep the module loaded.
STDMETHODIMP_(ULONG) COleObjectFactory::AddRef() {
  LockModule();
  return 2;
}

STDMETHODIMP_(ULONG) COleObjectFactory::Release() {
  UnlockModule();
  return 1;
}

STDMETHODIMP COleObjectFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregating container must ask for the inner unknown, which it keeps to itself.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return ComBoundary([&] { return create_(outer, riid, out); });
}

STDMETHODIMP COleObjectFactory::LockServer(BOOL lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace quillet
