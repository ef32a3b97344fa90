// HeldQuitScope: the host's quit message, taken by a wait's pump, held until the wait is over.
#pragma once

#include <windows.h>

#include <optional>

namespace quillet {

// A wait of the control does not end at the host's quit message (WM_QUIT): a payment ends at its
// reply, its limit or its cancel, or the host would close not knowing whether the customer paid.
// Yet a pump that posted the quit straight back would find it again at the next pass, and a wait
// that wakes for the thread's input would wake for it on every pass, busy until its limit. So
// while a scope is open on a thread, the pumps hold the quit here, WaitForWork no longer wakes
// for the thread's input (only for the wait's own events and its limit), and the outermost scope
// posts the quit again, once and with its exit code, as it closes, for the host's own loop.
//
// Open one on the stack around every wait that pumps, and around each method of the control, so
// that the waits of one call share one hold and the host sees the quit once the call is over.
// Scopes nest on a thread; the inner ones leave the post to the outermost. A scope belongs to the
// thread that made it.
class HeldQuitScope {
 public:
  HeldQuitScope();
  ~HeldQuitScope();
  HeldQuitScope(const HeldQuitScope&) = delete;
  HeldQuitScope& operator=(const HeldQuitScope&) = delete;

 private:
  friend bool HoldQuit(int exitCode);
  friend bool QuitHeld();

  bool outermost_ = false;
  std::optional<int> exitCode_;
};

// What a pump does with the quit message it took. True: a scope holds it, and the pump goes on
// dispatching. False: no scope is open on this thread, the quit has been posted again at once,
// and the pump must stop, or it would take it again. A later quit replaces the exit code of the
// one held, as a second PostQuitMessage does.
bool HoldQuit(int exitCode);

// Whether a quit message is held for the calling thread.
bool QuitHeld();

}  // namespace quillet
