// The module whose resources the control loads: QUILLET.OCX in a host, the program in a test.
#pragma once

#include <windows.h>

namespace quillet {

// The instance handle for LoadIcon, LoadString, CreateDialog and friends. DllMain of the control
// module sets it; until then it is the handle of the running program, so test programs that link
// the resources in find them there.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

}  // namespace quillet
