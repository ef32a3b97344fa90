// WaitPump and CancelFlag: what a polling wait needs to keep the thread's windows alive and to
// hear the operator or the host cancel it.
#pragma once

#include <windows.h>

#include <atomic>

namespace quillet {

// A flag that one thread writes and another polls without a lock (the control's Busy,
// CancelRequested and CanadianThreaded): one byte that both threads read and write whole, and in
// order with what they did before, so a worker that sees a cancel also sees why.
using SharedFlag = std::atomic<bool>;
static_assert(sizeof(SharedFlag) == 1 && SharedFlag::is_always_lock_free,
              "the control's flags are single bytes that need no lock");

// The control's CancelRequested as the waits see it: raised by the host, cleared by the wait that
// acts on it. It reads and writes as a SharedFlag does; beside the byte it keeps an event that is
// signalled while the flag is raised, so a wait on another thread can sleep on it and wake at the
// raise instead of looking at the flag every so often (CancelWakingPump below). Without the event
// (the platform could not make one) the waits look at the flag as before.
class CancelFlag {
 public:
  CancelFlag(bool raised = false);  // NOLINT: written like the bool it stands for
  ~CancelFlag();
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  CancelFlag& operator=(bool raised) {
    store(raised);
    return *this;
  }
  operator bool() const { return load(); }  // NOLINT: read like the bool it stands for
  bool load() const { return raised_.load(); }
  void store(bool raised);
  // Sets the flag and answers what it was.
  bool exchange(bool raised);

  // Signalled while the flag is raised; null when there is none. A lowered flag may leave it
  // signalled for a moment (a raise and a lowering crossing), never the other way round: the
  // next lowering puts it right, so a wait that wakes for it must hear the flag in that pass.
  HANDLE event() const { return event_; }

 private:
  // After a raise: the event is signalled.
  void Signal();
  // After a lowering: the event goes, unless a raise came in between.
  void Settle();

  SharedFlag raised_;
  HANDLE event_;
  // Raised after every SetEvent of event_, lowered by the reset: a lowering with nothing to reset
  // costs no trip to the system (under Wine, one to the wineserver), and every pass of a wait
  // lowers the flag.
  SharedFlag maybeSignalled_{false};
};

// The waits of the control (connect, login, reply, serial port) pump the thread's window messages
// once per pass, so the host keeps painting and its handlers keep running, and between passes
// sleep until something they wait for happens: an event of theirs, or input for the thread. The
// processing dialog is a pump with a Cancel button of its own: while its window exists the waits
// listen to that button (the reply wait to the caller's CancelFlag too); otherwise they pump
// plainly and listen to the CancelFlag. HearCancel and CancelWakingPump below are that rule.
class WaitPump {
 public:
  virtual ~WaitPump() = default;

  // Dispatches the calling thread's queued messages. True when the operator pressed this pump's
  // Cancel since the last call; a pump without a Cancel button always answers false.
  virtual bool Pump() = 0;

  // Whether the operator has this pump's own Cancel button right now.
  virtual bool HasCancelButton() const = 0;

  // Puts the wait before the operator where the pump has a window to show (the processing
  // dialog); the others show nothing.
  virtual void ShowToOperator() {}

  // Sleeps between two passes: until one of the count events is signalled, input arrives for
  // the calling thread (or is already waiting), or milliseconds pass. The platform's answer:
  // WAIT_OBJECT_0 + i for event i, WAIT_OBJECT_0 + count for input, WAIT_TIMEOUT. Once a pump
  // holds the host's quit message for this thread (HeldQuitScope), input no longer wakes it.
  virtual DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds);
};

// The longest sleep of a wait whose cancel flag another thread may raise without waking it: the
// flag is looked at again after at most this long.
inline constexpr DWORD kCancelPollMilliseconds = 20;

// How every wait hears a cancel. A pump with a Cancel button of its own (the processing dialog
// while its window exists) lives on the control's thread, and its button speaks for the
// operator; whatever raises the cancel flag meanwhile comes through that thread's messages, which
// wake the wait. Any other wait (a pump without a button, or none at all on a worker) listens to
// the flag, which another thread may raise without sending it a message (the reply wait only when
// it pumps nothing; see CancelPoll): it sleeps on the flag's event too, through CancelWakingPump,
// and where the flag has no event it sleeps no longer than kCancelPollMilliseconds at a time.

// Whether pump (null: a wait that pumps nothing) has a Cancel button that speaks for the
// operator right now.
bool CancelButtonShown(const WaitPump* pump);

// Which waits without a Cancel button poll the flag. kWithoutButton: all of them (the connect and
// pad waits, which a worker runs through a plain pump too). kWithoutPump: only one that pumps
// nothing (the reply wait, which may idle for minutes: on the control's thread the host's
// CancelRequest comes through the messages that wake it, and an idle request stays cheap; the
// threaded form's pumps nothing).
enum class CancelPoll { kWithoutButton, kWithoutPump };

// The sleep of a pass that would sleep wait ms: shortened to kCancelPollMilliseconds when the
// wait polls the flag, as poll says; never while pump has a Cancel button.
DWORD CancelPollBound(DWORD wait, const WaitPump* pump,
                      CancelPoll poll = CancelPoll::kWithoutButton);

// The sleep of a wait's pass, listening to a cancel flag: pump (null: a wait that pumps nothing)
// with the flag's event added to the events it sleeps on whenever pump shows no Cancel button,
// so the raise itself wakes it. A wake for the
// flag answers as input does (WAIT_OBJECT_0 + count): the wait goes on to HearCancel. Where the
// flag has no event the sleep is bounded as CancelPollBound says. Pumping and the Cancel button
// are pump's. A wait's pass:
//   CancelWakingPump wake(&pump, &cancelFlag);
//   ... sleep through wake for at most wake.Bound(SleepToLimit(start, limit)) ...
//   if (HearCancel(&pump, cancelFlag) != HeardCancel::kNothing) ...;
class CancelWakingPump : public WaitPump {
 public:
  // flag null: a wait that hears no cancel; it sleeps as pump alone would.
  CancelWakingPump(WaitPump* pump, const CancelFlag* flag,
                   CancelPoll poll = CancelPoll::kWithoutButton)
      : pump_(pump), flag_(flag), poll_(poll) {}

  bool Pump() override { return pump_ != nullptr && pump_->Pump(); }
  bool HasCancelButton() const override { return CancelButtonShown(pump_); }
  void ShowToOperator() override {
    if (pump_ != nullptr) pump_->ShowToOperator();
  }
  DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) override;

  // The longest sleep of the pass that would sleep wait ms.
  DWORD Bound(DWORD wait) const;

 private:
  // The flag's event when this pass listens to the flag, else null.
  HANDLE ListenedEvent() const;
  // Whether this pass listens to the flag: whenever pump shows no Cancel button.
  bool Listens() const;

  WaitPump* pump_;
  const CancelFlag* flag_;
  CancelPoll poll_;
};

// Who cancelled a wait in one pass.
enum class HeardCancel {
  kNothing,
  kButton,  // the operator pressed the pump's Cancel button
  kFlag,    // the cancel flag was raised (the host called CancelRequest)
};

// Whom a wait listens to while its pump has a Cancel button. The connect and pad waits listen to
// the button alone and leave a flag the host raised meanwhile as it is; the reply wait listens to
// both, since either way the cancel becomes the same abort message to the server.
enum class WhileButtonShown { kButtonAlone, kButtonAndFlag };

// One pass's pump and cancel check: pumps once through pump (nothing when null) and answers who
// cancelled in this pass. A press of the pump's button is a cancel and clears the flag with it.
// Without a button, a raised flag is a cancel and is cleared as it is heard; with one, the flag
// is heard or left as listen says.
HeardCancel HearCancel(WaitPump* pump, CancelFlag& flag,
                       WhileButtonShown listen = WhileButtonShown::kButtonAlone);

}  // namespace quillet
