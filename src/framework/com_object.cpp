// The module's lock count and QueryInterface from a table.
#include "framework/com_object.h"

namespace quillet {
namespace {
// One interlocked counter serves the whole module, so objects on different threads can change it,
// and one table walk answers their QueryInterface calls.
LONG g_locks = 0;
}

void LockModule() { InterlockedIncrement(&g_locks); }
void UnlockModule() { InterlockedDecrement(&g_locks); }
// Swapping 0 for 0 changes nothing and returns the value atomically.
LONG ModuleLockCount() { return InterlockedCompareExchange(&g_locks, 0, 0); }

HRESULT QueryInterfaceFromTable(void* self, const InterfaceEntry* entries, size_t count,
                                REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (*entries[i].iid == riid || (i == 0 && riid == IID_IUnknown)) {
      *out = entries[i].cast(self);
      static_cast<IUnknown*>(*out)->AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace quillet
