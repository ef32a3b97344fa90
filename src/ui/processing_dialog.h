// ProcessingDialog: the modeless "Processing . . ." dialog with its cancel button and progress bar.
#pragma once

#include <windows.h>

#include <atomic>

#include "framework/dialog.h"
#include "framework/progress_ctrl.h"
#include "framework/wait_pump.h"
#include "ui/cancel_button.h"

namespace quillet {

// One dialog per operation, on the stack of the code that waits:
//
//   ProcessingDialog dialog;
//   if (dialog.Create(IDD_PROCESSING, nullptr)) dialog.ShowAndRedraw();
//   while (waiting) {
//     if (dialog.Pump()) ...;  // the Cancel button while the window exists
//     Sleep(1);
//   }
//
// As a WaitPump it pumps through the dialog while its window exists (whoever destroyed it) and
// plainly otherwise, so a wait handed the dialog listens to its button exactly while it can be
// pressed.
// While it exists the owner (the host's top-level window) is disabled; DestroyWindow and the
// destructor enable it again. The dialog never ends the operation itself: Esc, the button or its
// mnemonic only disable the button, show "Cancel Sent" and raise a flag for PumpAndCheckCancel.
// Create, show and destroy on the control's thread; PumpAndCheckCancel may also be called from
// another thread, which then drains only its own queue.
class ProcessingDialog : public CDialog, public WaitPump {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  explicit ProcessingDialog(CWnd* parent = nullptr);
  ~ProcessingDialog() override;

  // Makes the dialog, hidden, from template 132 whatever templateId says. A null parent means
  // the calling thread's main window. On failure the owner is enabled again and false returned.
  bool Create(UINT templateId, CWnd* parent);
  bool IsCreated() const { return created_; }
  // The window exists now: Create made it and nobody has destroyed it since.
  bool WindowExists() const;

  // Shows the window normally and repaints it at once, before the caller's wait begins.
  void ShowAndRedraw();

  // Dispatches the calling thread's queued messages, the dialog's keys first; a quit message is
  // left for the host's loop as PumpPendingMessages leaves it.
  void PumpMessages();
  // PumpMessages, then the cancel flag, which is cleared: 1 once per cancel, then 0.
  int PumpAndCheckCancel();

  // WaitPump: PumpAndCheckCancel while the window exists, PumpPendingMessages otherwise.
  bool Pump() override;
  bool HasCancelButton() const override { return WindowExists(); }
  // Creates the window (the thread's main window its owner) if it does not exist and shows it,
  // or shows it if it is hidden; a visible window is left as it is. A window that cannot be
  // made is no error: the wait goes on without it.
  void ShowToOperator() override;

  // Enables the owner again if Create disabled it and it still exists.
  void ReenableOwner();
  BOOL DestroyWindow() override;

 protected:
  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  void PostNcDestroy() override;

 private:
  bool created_ = false;
  // The window as a lookup worker sees it: m_hWnd is the control's thread's, this one may be
  // read from any thread while the window is made or goes.
  std::atomic<HWND> window_{nullptr};
  CCancelButton cancelButton_;
  CProgressCtrl progressBar_;
  std::atomic<int> cancelClicked_{0};
  int ownerDisabled_ = 0;
  HWND owner_ = nullptr;
};

}  // namespace quillet
