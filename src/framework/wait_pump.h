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
// acts on it.
using CancelFlag = SharedFlag;

// The waits of the control (connect, login, reply, serial port) pump the thread's window messages
// once per pass, so the host keeps painting and its handlers keep running, and between passes
// sleep until something they wait for happens: an event of theirs, or input for the thread. The
// processing dialog is a pump with a Cancel button of its own: while its window exists the waits
// listen to that button alone; otherwise they pump plainly and listen to the caller's CancelFlag.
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

}  // namespace quillet
