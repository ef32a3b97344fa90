// The module's message pumps for waits on the control's thread (namespace quillet).
#pragma once

#include <windows.h>

#include <optional>

#include "framework/wait_pump.h"

namespace quillet {

// Waits until one of the count handles is signalled while dispatching the thread's messages;
// when dialog is not null its keyboard handling sees each message first. Returns the platform's
// wait result for the handle (WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index, or WAIT_FAILED),
// or -1 when a quit message arrives; that quit message is consumed, not posted again. WAIT_FAILED
// is -1 too: a caller that must tell them apart passes quitCode, which receives the quit
// message's exit code when that is why the wait ended.
int WaitWithMessageLoop(DWORD count, const HANDLE* handles, HWND dialog,
                        std::optional<int>* quitCode = nullptr);

// Dispatches the calling thread's queued messages and returns when the queue is empty, or at
// once after the first message that a dialog's keyboard handling takes (the rest stay queued for
// the next call). A quit message is left for the host's own loop: held until the wait around the
// call is over (HoldQuit), or, outside any HeldQuitScope, posted again at once, ending the call.
void PumpPendingMessages();

// The pump of a wait that shows nothing: PumpPendingMessages once per pass, and no Cancel button
// of its own, so the waits listen to the caller's cancel flag. Also the pump of a worker thread,
// where it drains that thread's own queue.
class PlainWaitPump final : public WaitPump {
 public:
  bool Pump() override {
    PumpPendingMessages();
    return false;
  }
  bool HasCancelButton() const override { return false; }
};

}  // namespace quillet
