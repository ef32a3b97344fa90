// The control's worker threads, watched until they have ended: a soak or a test measures what
// the process holds only once no worker is left holding its own share.
#pragma once

#include <windows.h>

#include <cstddef>

#include "framework/win_thread.h"

namespace quillet::testing {

// For the control's thread-start seam: starts the thread as the product does and keeps a
// handle of our own on it. Called on the control's thread, as the control calls its seam.
CWinThread* WatchedBeginThread(ThreadProcedure procedure, void* parameter, int priority,
                               UINT stackSize, DWORD createFlags, SECURITY_ATTRIBUTES* security);

// Dispatches this thread's messages until every watched worker has ended, at most limit ms;
// true when they all have. The handles of the ended ones are closed.
bool WaitForWorkers(DWORD limit);

// Workers started through the seam that have not been seen to end.
size_t WatchedWorkers();

// The threads this process runs now, whoever started them (0 when they cannot be counted).
size_t ThreadsOfProcess();

}  // namespace quillet::testing
