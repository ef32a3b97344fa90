// The module whose resources the control loads.
#include "framework/module_instance.h"

namespace quillet {
namespace {
HINSTANCE g_instance = nullptr;
}

HINSTANCE ModuleInstance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }

}  // namespace quillet
