// WaitPump's sleep between passes (the thread's input and the wait's own events at once), and how
// every wait hears a cancel.
#include "framework/wait_pump.h"

#include <algorithm>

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

CancelFlag::CancelFlag(bool raised)
    : raised_(raised),
      event_(::CreateEventW(nullptr, TRUE, raised, nullptr)),
      maybeSignalled_(raised) {}

CancelFlag::~CancelFlag() {
  if (event_ != nullptr) ::CloseHandle(event_);
}

void CancelFlag::store(bool raised) {
  raised_.store(raised);
  if (event_ == nullptr) return;
  if (raised) {
    Signal();
  } else {
    Settle();
  }
}

bool CancelFlag::exchange(bool raised) {
  const bool was = raised_.exchange(raised);
  if (event_ != nullptr) {
    if (raised) {
      Signal();
    } else {
      Settle();
    }
  }
  return was;
}

void CancelFlag::Signal() {
  // In this order: whenever the event is signalled, maybeSignalled_ is raised or about to be, so
  // no lowering can leave a signal behind that the next one would not take away.
  ::SetEvent(event_);
  maybeSignalled_.store(true);
}

void CancelFlag::Settle() {
  // A raise between the lowering and the reset has set the event already or is about to; one
  // that came before the reset is seen here and set again. The last error is the caller's.
  if (!maybeSignalled_.exchange(false)) return;
  const DWORD lastError = ::GetLastError();
  ::ResetEvent(event_);
  if (raised_.load()) Signal();
  ::SetLastError(lastError);
}

bool CancelButtonShown(const WaitPump* pump) { return pump != nullptr && pump->HasCancelButton(); }

DWORD CancelPollBound(DWORD wait, const WaitPump* pump, CancelPoll poll) {
  if (CancelButtonShown(pump)) return wait;
  if (poll == CancelPoll::kWithoutPump && pump != nullptr) return wait;
  return wait < kCancelPollMilliseconds ? wait : kCancelPollMilliseconds;
}

bool CancelWakingPump::Listens() const {
  // Every pass without a Cancel button: the event is signalled only by a raise, so listening
  // costs an idle wait nothing, and a pump that the raise would not wake (a dialog a worker
  // holds without a window) hears it at once too.
  return flag_ != nullptr && !CancelButtonShown(pump_);
}

HANDLE CancelWakingPump::ListenedEvent() const { return Listens() ? flag_->event() : nullptr; }

DWORD CancelWakingPump::Bound(DWORD wait) const {
  if (flag_ == nullptr || ListenedEvent() != nullptr) return wait;
  return CancelPollBound(wait, pump_, poll_);
}

DWORD CancelWakingPump::WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) {
  HANDLE cancel = ListenedEvent();
  // No room for one more handle: the flag is looked at every so often instead.
  if (cancel != nullptr && count >= MAXIMUM_WAIT_OBJECTS - 1) {
    milliseconds = std::min(milliseconds, kCancelPollMilliseconds);
    cancel = nullptr;
  }
  if (cancel == nullptr) {
    if (pump_ != nullptr) return pump_->WaitForWork(events, count, milliseconds);
    if (count == 0) {
      ::Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    return ::WaitForMultipleObjects(count, events, FALSE, milliseconds);
  }
  // The wait's own events first, so they keep their numbers; the flag's after them.
  HANDLE all[MAXIMUM_WAIT_OBJECTS];
  std::copy(events, events + count, all);
  all[count] = cancel;
  const DWORD total = count + 1;
  const DWORD woke = pump_ != nullptr ? pump_->WaitForWork(all, total, milliseconds)
                                      : ::WaitForMultipleObjects(total, all, FALSE, milliseconds);
  // The flag's event and the thread's input both read as input.
  if (woke == WAIT_OBJECT_0 + total) return WAIT_OBJECT_0 + count;
  return woke;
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
