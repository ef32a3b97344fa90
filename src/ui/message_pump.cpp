// The module's message pumps.
#include "ui/message_pump.h"

#include "framework/held_quit.h"

namespace quillet {
namespace {

bool IsDialogWindow(HWND hwnd) {
  // Dialogs made by the dialog manager are of the predefined class "#32770".
  return ::GetClassLongPtrA(hwnd, GCW_ATOM) == reinterpret_cast<ULONG_PTR>(WC_DIALOG);
}

// The dialog a message belongs to: the outermost dialog among its window and that window's
// parents, or null for windows outside any dialog (their keys are theirs, not a dialog's).
HWND DialogOf(HWND hwnd) {
  HWND dialog = nullptr;
  for (HWND window = hwnd; window != nullptr && window != ::GetDesktopWindow();
       window = ::GetAncestor(window, GA_PARENT)) {
    if (IsDialogWindow(window)) dialog = window;
  }
  return dialog;
}

void TranslateAndDispatch(MSG& msg) {
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

}  // namespace

int WaitWithMessageLoop(DWORD count, const HANDLE* handles, HWND dialog,
                        std::optional<int>* quitCode) {
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        if (quitCode != nullptr) *quitCode = static_cast<int>(msg.wParam);
        return -1;
      }
      if (dialog != nullptr && ::IsDialogMessageA(dialog, &msg)) continue;
      TranslateAndDispatch(msg);
    }
    DWORD result = ::MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
    if (result != WAIT_OBJECT_0 + count) return static_cast<int>(result);
  }
}

void PumpPendingMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the host's own loop, which has to end once the wait is over: held until then,
      // or, with no wait to hold it, posted again at once, and the pump stops before it would
      // take it again.
      if (HoldQuit(static_cast<int>(msg.wParam))) continue;
      return;
    }
    HWND dialog = DialogOf(msg.hwnd);
    if (dialog != nullptr && ::IsDialogMessageA(dialog, &msg)) return;
    TranslateAndDispatch(msg);
  }
}

}  // namespace quillet
