// The control module: its class factories, its type library and the four module entry points.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <vector>

#include "framework/ole_object_factory.h"
#include "framework/type_library.h"

namespace quillet {

// One module object per DLL, constructed as a static of the module. The exported functions
// (DllGetClassObject and friends) forward to it; InitInstance and ExitInstance run on process
// attach and detach.
class COleControlModule {
 public:
  COleControlModule(TypeLibrary& typeLibrary, std::vector<COleObjectFactory*> factories);
  COleControlModule(const COleControlModule&) = delete;
  COleControlModule& operator=(const COleControlModule&) = delete;
  virtual ~COleControlModule() = default;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
  HRESULT CanUnloadNow();
  // Registration writes under root: HKEY_CLASSES_ROOT for the real module. A failure is
  // SELFREG_E_TYPELIB or SELFREG_E_CLASS, the errors regsvr32 and installers know.
  HRESULT RegisterServer(HKEY root = HKEY_CLASSES_ROOT);
  HRESULT UnregisterServer(HKEY root = HKEY_CLASSES_ROOT);

  TypeLibrary& TypeLib() { return typeLibrary_; }
  const std::vector<COleObjectFactory*>& Factories() const { return factories_; }

 private:
  TypeLibrary& typeLibrary_;
  std::vector<COleObjectFactory*> factories_;
};

}  // namespace quillet
