// NotifyWindow: the hidden window that carries a threaded request's result to the control's thread.
#pragma once

#include <windows.h>

#include "framework/wnd.h"

namespace quillet {

class CQuilletCtrl;

// The private message a worker posts twice: word parameter 1 fires the pending response, 0
// destroys the window. The long parameter is 0 and ignored.
inline constexpr UINT WM_RESULT_READY = WM_APP + 1;  // 0x8001

// One per threaded request, made on the control's thread; the object deletes itself when its
// window is destroyed. The worker only ever posts to the window, never touches the object.
//
// The window goes by its own second message. Should other code destroy it with a result posted
// and not yet fired, the result is taken from the queue and fired there and then, so no result
// is lost and the control does not stay busy.
class NotifyWindow : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  explicit NotifyWindow(CQuilletCtrl* control) : control_(control) {}

  // The hidden window: invisible, top-level, 1 by 1 at (1, 1), no title, menu or parent, of a
  // class with no style, cursor, brush or icon. Its handle, or null when it could not be made.
  HWND Create();

  // The control is going away: the window must not call it again. It destroys itself later.
  void ForgetControl() { control_ = nullptr; }

 protected:
  LRESULT OnResultReady(WPARAM wParam, LPARAM lParam);
  void PostNcDestroy() override;

 private:
  CQuilletCtrl* control_;
  HWND window_ = nullptr;        // kept for the last look at the queue in PostNcDestroy
  bool destroyedByItself_ = false;
};

}  // namespace quillet
