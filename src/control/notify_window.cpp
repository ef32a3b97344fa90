// NotifyWindow: firing the result on the control's thread, then going away.
#include "control/notify_window.h"

#include <new>

#include "control/quillet_ctrl.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(NotifyWindow, CWnd)
  QUILLET_ON_MESSAGE(WM_RESULT_READY, NotifyWindow::OnResultReady),
QUILLET_END_MESSAGE_MAP()

HWND NotifyWindow::Create() {
  const std::string windowClass = RegisterWndClass(0);
  if (windowClass.empty()) return nullptr;
  // Message-only: no desktop window behind it, nothing for the window system to manage or show.
  if (!CreateEx(0, windowClass.c_str(), nullptr, 0, 1, 1, 1, 1, HWND_MESSAGE, nullptr)) {
    return nullptr;
  }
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
  if (control_ != nullptr && handoff_->Take()) control_->DeliverPendingResponse();
  return 1;
}

void NotifyWindow::PostNcDestroy() {
  if (!destroyedByItself_ && control_ != nullptr &&
      handoff_->state == ResultHandoff::kPending) {
    // Destroyed by other code before the result was taken: a result in our queue would be thrown
    // away with us, so it is fired now; otherwise a stand-in takes over for the worker to post to.
    MSG msg;
    bool posted = false;
    while (::PeekMessageA(&msg, window_, WM_RESULT_READY, WM_RESULT_READY, PM_REMOVE)) {
      if (msg.wParam != 0) posted = true;
    }
    if (posted) {
      if (handoff_->Take()) control_->DeliverPendingResponse();
    } else if (handoff_->replacements < kMaxReplacements) {
      ++handoff_->replacements;
      auto* standIn = new (std::nothrow) NotifyWindow(control_, handoff_);
      HWND replacement = standIn != nullptr ? standIn->Create() : nullptr;
      if (replacement != nullptr) {
        control_->NotifyWindowHandle = replacement;
        handoff_->Replaced(replacement);
      } else {
        delete standIn;
      }
    }
  }
  delete this;
}

}  // namespace quillet
