// QUILLET.OCX's entry points: DllMain and the four functions every COM server exports.
#include <windows.h>
#include <ole2.h>

#include "control/quillet_app.h"
#include "framework/com_object.h"
#include "framework/module_instance.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      quillet::SetModuleInstance(instance);
      DisableThreadLibraryCalls(instance);
      // The module object and its class factories exist from load on. A module that cannot
      // make them does not load, rather than throw into the loader.
      BOOL loaded = FALSE;
      quillet::ComBoundary([&] {
        loaded = quillet::TheQuilletApp().InitInstance();
        return S_OK;
      });
      return loaded;
    }
    case DLL_PROCESS_DETACH:
      quillet::TheQuilletApp().ExitInstance();
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  return quillet::TheQuilletApp().GetClassObject(clsid, riid, out);
}

STDAPI DllCanUnloadNow() { return quillet::TheQuilletApp().CanUnloadNow(); }

STDAPI DllRegisterServer() { return quillet::TheQuilletApp().RegisterServer(); }

STDAPI DllUnregisterServer() { return quillet::TheQuilletApp().UnregisterServer(); }
