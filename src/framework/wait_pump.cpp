// WaitPump's sleep between passes: the thread's input and the wait's own events at once.
#include "framework/wait_pump.h"

namespace quillet {

DWORD WaitPump::WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) {
  // MWMO_INPUTAVAILABLE: input already queued but not yet pumped wakes the wait too.
  return ::MsgWaitForMultipleObjectsEx(count, events, milliseconds, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE);
}

}  // namespace quillet
