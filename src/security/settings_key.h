// Opening the key of the machine's settings (SharedPassphrase, PinnedServerKeys, the trace) to read.
#pragma once

#include <windows.h>

#include "framework/scoped_handle.h"

namespace quillet {

// Opens HKEY_LOCAL_MACHINE\SOFTWARE\Quillet in the 32-bit view for KEY_QUERY_VALUE; what
// RegOpenKeyExW returns. The key itself is opened afresh on every call, so a value changed, or
// the key removed and made again, is read as it is now. A thread that holds its caches keeps
// its handle to the 32-bit view of SOFTWARE between calls and opens the key beneath it: a
// 64-bit process otherwise reaches the 32-bit view a step at a time through Wow6432Node, a trip
// to the system for every step and its close.
LONG OpenSettingsKeyToRead(ScopedRegKey& key);

// The settings key as one request reads it: opened once when made, every value the request
// needs read from it (a trip to the system for the open and one for the close, not one of each
// per value). Make it where the request starts and let it go with the request, so the next one
// opens the key afresh.
class SettingsKeyToRead {
 public:
  SettingsKeyToRead() : opened_(OpenSettingsKeyToRead(key_)) {}
  SettingsKeyToRead(const SettingsKeyToRead&) = delete;
  SettingsKeyToRead& operator=(const SettingsKeyToRead&) = delete;

  // What the open returned: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no key, or the
  // error that kept it shut.
  LONG opened() const { return opened_; }
  HKEY get() const { return key_.get(); }

 private:
  ScopedRegKey key_;
  LONG opened_;
};

}  // namespace quillet
