// NotifyWindow: firing the result on the control's thread, then going away.
#include "control/notify_window.h"

#include "control/quillet_ctrl.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(NotifyWindow, CWnd)
  QUILLET_ON_MESSAGE(WM_RESULT_READY, NotifyWindow::OnResultReady),
QUILLET_END_MESSAGE_MAP()

HWND NotifyWindow::Create() {
  const std::string windowClass = RegisterWndClass(0);
  if (windowClass.empty()) return nullptr;
  if (!CreateEx(0, windowClass.c_str(), nullptr, 0, 1, 1, 1, 1, nullptr, nullptr)) return nullptr;
  window_ = m_hWnd;
  return m_hWnd;
}

LRESULT NotifyWindow::OnResultReady(WPARAM wParam, LPARAM) {
  if (wParam == 0) {
    destroyedByItself_ = true;
    DestroyWindow();  // this object is deleted on the way
    return 1;
  }
  // The control may be deleted inside (its last hold is the worker's); nothing here uses it after.
  if (control_ != nullptr) control_->DeliverPendingResponse();
  return 1;
}

void NotifyWindow::PostNcDestroy() {
  if (!destroyedByItself_ && control_ != nullptr) {
    // A result posted to this window would be thrown away with it.
    MSG msg;
    bool fire = false;
    while (::PeekMessageA(&msg, window_, WM_RESULT_READY, WM_RESULT_READY, PM_REMOVE)) {
      if (msg.wParam != 0) fire = true;
    }
    if (fire) control_->DeliverPendingResponse();
  }
  delete this;
}

}  // namespace quillet
