// The module's message pumps for waits on the control's thread (namespace quillet).
#pragma once

#include <windows.h>

namespace quillet {

// Waits until one of the count handles is signalled while dispatching the thread's messages;
// when dialog is not null its keyboard handling sees each message first. Returns the platform's
// wait result for the handle (WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index, or WAIT_FAILED),
// or -1 when a quit message arrives; that quit message is consumed, not posted again.
int WaitWithMessageLoop(DWORD count, const HANDLE* handles, HWND dialog);

// Dispatches the calling thread's queued messages and returns when the queue is empty, or at
// once after the first message that a dialog's keyboard handling takes (the rest stay queued for
// the next call). A quit message ends the call and is posted again for the host's own loop.
void PumpPendingMessages();

}  // namespace quillet
