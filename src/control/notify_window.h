// NotifyWindow: the hidden window that carries a threaded request's result to the control's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "framework/wnd.h"

namespace quillet {

class CQuilletCtrl;

// The private message a worker posts twice: word parameter 1 fires the pending response, 0
// destroys the window. The long parameter is 0 and ignored.
inline constexpr UINT WM_RESULT_READY = WM_APP + 1;  // 0x8001

// What a threaded request's worker and its notify windows share: whether the result has been
// taken, and the window to post it to. Shared, because the worker and a window may each outlive
// the other and the control; taking the result is one compare-and-swap, so it happens once.
struct ResultHandoff {
  enum State : int { kPending, kTaken, kGivenUp };
  std::atomic<int> state{kPending};
  std::atomic<HWND> window{nullptr};
  int replacements = 0;  // the control's thread only
  // Signalled when the state leaves kPending or a stand-in takes the window's place, so the
  // worker waiting for either goes on at once (null: the worker looks every so often).
  HANDLE changed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: one waiter

  ResultHandoff() = default;
  ResultHandoff(const ResultHandoff&) = delete;
  ResultHandoff& operator=(const ResultHandoff&) = delete;
  ~ResultHandoff() {
    if (changed != nullptr) ::CloseHandle(changed);
  }

  bool Take() { return Leave(kTaken); }
  bool GiveUp() { return Leave(kGivenUp); }
  void Replaced(HWND standIn) {
    window = standIn;
    Signal();
  }
  // Until the state or the window changes, or milliseconds pass.
  void WaitForChange(DWORD milliseconds) const {
    if (changed == nullptr) {
      ::Sleep(milliseconds);
    } else {
      ::WaitForSingleObject(changed, milliseconds);
    }
  }

 private:
  bool Leave(int to) {
    int expected = kPending;
    if (!state.compare_exchange_strong(expected, to)) return false;
    Signal();
    return true;
  }
  void Signal() {
    if (changed != nullptr) ::SetEvent(changed);
  }
};

// One per threaded request, made on the control's thread; the object deletes itself when its
// window is destroyed. The worker only ever posts to the window, never touches the object.
//
// The window goes by its own second message. Should other code destroy it before the result was
// taken, a result already in its queue is fired there and then; otherwise a new window takes its
// place and the worker posts there, so no result is lost and the control does not stay busy.
class NotifyWindow : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  NotifyWindow(CQuilletCtrl* control, std::shared_ptr<ResultHandoff> handoff)
      : control_(control), handoff_(std::move(handoff)) {}

  // The hidden window: message-only (it is never shown and takes no input), 1 by 1 at (1, 1), no
  // title or menu, of a class with no style, cursor, brush or icon. Its handle, or null when it
  // could not be made.
  HWND Create();

  // The control is going away: the window must not call it again. It destroys itself later.
  void ForgetControl() { control_ = nullptr; }
  // A window made before its request (with control null) is given its control as the request
  // starts; until then it serves nobody, and destroyed it only goes.
  void AttachControl(CQuilletCtrl* control) { control_ = control; }
  const std::shared_ptr<ResultHandoff>& Handoff() const { return handoff_; }

  // How many windows may stand in for a destroyed one during one request (a thread that ends
  // destroys every window it has, its stand-ins too).
  static constexpr int kMaxReplacements = 3;

 protected:
  LRESULT OnResultReady(WPARAM wParam, LPARAM lParam);
  void PostNcDestroy() override;

 private:
  CQuilletCtrl* control_;
  std::shared_ptr<ResultHandoff> handoff_;
  HWND window_ = nullptr;  // kept for the last look at the queue in PostNcDestroy
  bool destroyedByItself_ = false;
};

}  // namespace quillet
