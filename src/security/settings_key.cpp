// The settings key opened to read, beneath the thread's kept view of SOFTWARE when it has one.
#include "security/settings_key.h"

#include "framework/thread_caches.h"
#include "security/passphrase_setting.h"

namespace quillet {
namespace {

// kQuilletRegistryKey in its two steps: the parent this thread keeps, and the key beneath it.
constexpr wchar_t kSoftwareKey[] = L"SOFTWARE";
constexpr wchar_t kSettingsSubkey[] = L"Quillet";

// This thread's handle to SOFTWARE in the settings' view, while it holds its caches. The parent
// of every installation's key is there for the system's whole life, so it never goes stale.
thread_local HKEY tSoftwareView = nullptr;

void ReleaseSoftwareView() {
  HKEY view = tSoftwareView;
  tSoftwareView = nullptr;
  if (view != nullptr) RegCloseKey(view);
}

// The kept view, opened now if the thread holds its caches and has none; nullptr when nothing
// may be kept or it cannot be opened (the caller then opens the whole path, as without caches).
HKEY ThreadSoftwareView() {
  if (tSoftwareView != nullptr) return tSoftwareView;
  if (!ThreadCachesHeld()) return nullptr;
  HKEY view = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_READ | kQuilletRegistryView, &view) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  if (!KeepUntilThreadCachesRelease(&ReleaseSoftwareView)) {
    RegCloseKey(view);
    return nullptr;
  }
  tSoftwareView = view;
  return view;
}

}  // namespace

LONG OpenSettingsKeyToRead(ScopedRegKey& key) {
  constexpr REGSAM kAccess = KEY_QUERY_VALUE | kQuilletRegistryView;
  if (HKEY view = ThreadSoftwareView(); view != nullptr) {
    return RegOpenKeyExW(view, kSettingsSubkey, 0, kAccess, key.put());
  }
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, kAccess, key.put());
}

}  // namespace quillet
