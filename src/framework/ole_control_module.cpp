// The control module: its class factories, its type library and the four module entry points.
#include "framework/ole_control_module.h"

#include <olectl.h>

#include <utility>

#include "framework/com_object.h"

namespace quillet {

COleControlModule::COleControlModule(TypeLibrary& typeLibrary,
                                     std::vector<COleObjectFactory*> factories)
    : typeLibrary_(typeLibrary), factories_(std::move(factories)) {}

HRESULT COleControlModule::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (COleObjectFactory* factory : factories_) {
    if (factory->Clsid() == clsid) return factory->QueryInterface(riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT COleControlModule::CanUnloadNow() {
  if (ModuleLockCount() != 0) return S_FALSE;
  // Nothing of ours is alive: the cached type information may go with the module.
  typeLibrary_.ReleaseCache();
  return S_OK;
}

HRESULT COleControlModule::RegisterServer(HKEY root) {
  return ComBoundary([&] {
    if (FAILED(typeLibrary_.Register())) return SELFREG_E_TYPELIB;
    for (COleObjectFactory* factory : factories_) {
      if (!factory->UpdateRegistry(true, root, typeLibrary_.Libid())) return SELFREG_E_CLASS;
    }
    return S_OK;
  });
}

HRESULT COleControlModule::UnregisterServer(HKEY root) {
  return ComBoundary([&] {
    if (FAILED(typeLibrary_.Unregister())) return SELFREG_E_TYPELIB;
    for (COleObjectFactory* factory : factories_) {
      if (!factory->UpdateRegistry(false, root, typeLibrary_.Libid())) return SELFREG_E_CLASS;
    }
    return S_OK;
  });
}

}  // namespace quillet
