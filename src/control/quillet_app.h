// CQuilletApp: the module object of QUILLET.OCX, its class factories and its type library.
#pragma once

#include <windows.h>
#include <olectl.h>

#include "framework/ole_control_module.h"
#include "framework/type_library.h"

namespace quillet {

// How the control wants to be sited: client site before loading, active when visible,
// in-place (inside-out), not linkable, recomposed on resize. The registry has it in decimal.
inline constexpr DWORD kQuilletMiscStatus = OLEMISC_SETCLIENTSITEFIRST |
                                            OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                            OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

// The module object: no state of its own, nothing to do at start-up or shut-down beyond
// what the base does.
class CQuilletApp : public COleControlModule {
 public:
  CQuilletApp();
};

// The one module object and the type library it serves.
CQuilletApp& TheQuilletApp();
TypeLibrary& QuilletTypeLibrary();

}  // namespace quillet
