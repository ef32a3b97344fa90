// The module's message pumps.
#include "ui/message_pump.h"

namespace quillet {

int WaitWithMessageLoop(DWORD, const HANDLE*, HWND) { return -1; }
void PumpPendingMessages() {}

}  // namespace quillet
