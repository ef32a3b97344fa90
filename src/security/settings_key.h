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

}  // namespace quillet
