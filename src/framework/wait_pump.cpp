// WaitPump's sleep between passes (the thread's input and the wait's own events at once), and how
// every wait hears a cancel.
#include "framework/wait_pump.h"

#include "framework/held_quit.h"

namespace quillet {

DWORD WaitPump::WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) {
  // The host has asked to close: the wait goes on to its own end without waking for the
  // thread's input, which the host's loop gets after the quit is posted again.
  if (QuitHeld()) {
    if (count == 0) {
      ::Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    return ::WaitForMultipleObjects(count, events, FALSE, milliseconds);
  }
  // MWMO_INPUTAVAILABLE: input already queued but not yet pumped wakes the wait too.
  return ::MsgWaitForMultipleObjectsEx(count, events, milliseconds, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE);
}

bool CancelButtonShown(const WaitPump* pump) { return pump != nullptr && pump->HasCancelButton(); }

DWORD CancelPollBound(DWORD wait, const WaitPump* pump, CancelPoll poll) {
  if (CancelButtonShown(pump)) return wait;
  if (poll == CancelPoll::kWithoutPump && pump != nullptr) return wait;
  return wait < kCancelPollMilliseconds ? wait : kCancelPollMilliseconds;
}

HeardCancel HearCancel(WaitPump* pump, CancelFlag& flag, WhileButtonShown listen) {
  if (CancelButtonShown(pump)) {
    if (pump->Pump()) {
      flag = false;
      return HeardCancel::kButton;
    }
    if (listen == WhileButtonShown::kButtonAlone) return HeardCancel::kNothing;
  } else if (pump != nullptr) {
    pump->Pump();
  }
  return flag.exchange(false) ? HeardCancel::kFlag : HeardCancel::kNothing;
}

}  // namespace quillet
