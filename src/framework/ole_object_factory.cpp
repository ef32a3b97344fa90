// Class factories of the module, each with the registry table of the class it makes.
#include "framework/ole_object_factory.h"

#include <iterator>

#include "framework/com_object.h"
#include "framework/module_instance.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "framework/type_library.h"

namespace quillet {
namespace {

std::wstring WideGuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring WideResourceText(UINT id) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadString hands back a pointer into the resource itself.
  const int length = LoadStringW(ModuleInstance(), id, reinterpret_cast<wchar_t*>(&text), 0);
  if (length <= 0 || !text) return std::wstring();
  return std::wstring(text, static_cast<size_t>(length));
}

}  // namespace

std::string GuidText(const GUID& guid) { return ToAnsi(WideGuidText(guid)); }

std::string LoadResourceText(UINT id) { return ToAnsi(WideResourceText(id)); }

COleObjectFactory::COleObjectFactory(const CLSID& clsid, const char* progId, UINT typeNameId,
                                     CreateObjectFunction create,
                                     const FactoryRegistration& registration)
    : clsid_(clsid),
      progId_(progId),
      typeNameId_(typeNameId),
      create_(create),
      registration_(registration) {}

RegistryVariables COleObjectFactory::Variables(const GUID& libid) const {
  // Wide from end to end: the module's folder may be named in characters of any language.
  RegistryVariables variables{
      {L"CLSID", WideGuidText(clsid_)},
      {L"PROGID", progId_ ? ToWide(progId_) : std::wstring()},
      {L"TYPENAME", WideResourceText(typeNameId_)},
      {L"MODULE", ModulePath()},
      {L"LIBID", WideGuidText(libid)},
  };
  for (size_t i = 0; i < registration_.nameCount; ++i) {
    const RegistryName& name = registration_.names[i];
    variables.push_back({name.placeholder, ToWide(name.text)});
  }
  return variables;
}

bool COleObjectFactory::UpdateRegistry(bool registering, HKEY root, const GUID& libid) const {
  const RegistryVariables variables = Variables(libid);
  if (registering) {
    return WriteRegistryEntries(root, registration_.entries, registration_.entryCount,
                                variables) == ERROR_SUCCESS;
  }
  if (DeleteRegistryTrees(root, registration_.removedKeys, registration_.removedKeyCount,
                          variables) != ERROR_SUCCESS) {
    return false;
  }
  if (IsRegisteredInTheOtherView(root)) return true;
  return DeleteRegistryTrees(root, registration_.sharedKeys, registration_.sharedKeyCount,
                             variables) == ERROR_SUCCESS;
}

// Asked after this view's keys are gone: on a 32-bit Windows, which has one view, the other view
// is this one, and the answer is no.
bool COleObjectFactory::IsRegisteredInTheOtherView(HKEY root) const {
#if defined(_WIN64)
  constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
  constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif
  const std::wstring key = L"CLSID\\" + WideGuidText(clsid_) + L"\\InprocServer32";
  ScopedRegKey handle;
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | kOtherView, handle.put()) == ERROR_SUCCESS;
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
