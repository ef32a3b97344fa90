// The module's lock count and the QueryInterface table lookup.
#include "framework/com_object.h"

namespace quillet {
namespace {
LONG g_locks = 0;
}

void LockModule() { InterlockedIncrement(&g_locks); }
void UnlockModule() { InterlockedDecrement(&g_locks); }
LONG ModuleLockCount() { return InterlockedCompareExchange(&g_locks, 0, 0); }

HRESULT FindInterface(void* self, const InterfaceEntry* entries, size_t count, REFIID riid,
                      void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count == 0) return E_NOINTERFACE;
  if (riid == IID_IUnknown) {
    *out = entries[0].cast(self);
    return S_OK;
  }
  for (size_t i = 0; i < count; ++i) {
    if (*entries[i].iid == riid) {
      *out = entries[i].cast(self);
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace quillet
