// ProcessingDialog: owner handling, the pumps through the dialog, the timer and the cancel.
#include "ui/processing_dialog.h"

#include <commctrl.h>

#include "framework/held_quit.h"
#include "ui/message_pump.h"
#include "ui/ui_resource_ids.h"

namespace quillet {
namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressPeriodMs = 2000;
// With one step every two seconds the bar fills in about twenty and then starts over.
constexpr short kProgressLow = 1;
constexpr short kProgressHigh = 50;
constexpr int kProgressStep = 5;
constexpr char kCancelSentText[] = "Cancel Sent";

}  // namespace

QUILLET_BEGIN_MESSAGE_MAP(ProcessingDialog, CDialog)
  QUILLET_ON_MESSAGE(WM_SHOWWINDOW, ProcessingDialog::OnShowWindow),
  QUILLET_ON_MESSAGE(WM_TIMER, ProcessingDialog::OnTimer),
QUILLET_END_MESSAGE_MAP()

ProcessingDialog::ProcessingDialog(CWnd*) {}

ProcessingDialog::~ProcessingDialog() {
  // Also when the window went away by other means: the owner must never stay disabled.
  DestroyWindow();
}

bool ProcessingDialog::Create(UINT, CWnd* parent) {
  if (m_hWnd != nullptr) return false;
  owner_ = GetSafeOwner(parent != nullptr ? parent->m_hWnd : nullptr);
  // An owner that is disabled already belongs to someone else's modal state; leave it to them.
  if (owner_ != nullptr && ::IsWindowEnabled(owner_)) {
    ::EnableWindow(owner_, FALSE);
    ownerDisabled_ = 1;
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);

  // Without a parent the dialog is owned by the window it disables, so it stays above it.
  CWnd ownerWindow;
  ownerWindow.Attach(parent != nullptr ? parent->m_hWnd : owner_);
  bool made = CDialog::Create(IDD_PROCESSING, &ownerWindow);
  ownerWindow.Detach();
  if (!made) {
    ReenableOwner();
    return false;
  }
  created_ = true;
  window_ = m_hWnd;
  return true;
}

void ProcessingDialog::ShowAndRedraw() {
  ShowWindow(SW_SHOWNORMAL);
  RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ProcessingDialog::PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Not ours to eat: the host's own loop must still see it once the wait is over. Held
      // until then; outside any wait, posted again at once.
      if (HoldQuit(static_cast<int>(msg.wParam))) continue;
      return;
    }
    const HWND dialog = window_;
    if (dialog != nullptr && ::IsDialogMessageA(dialog, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

int ProcessingDialog::PumpAndCheckCancel() {
  PumpMessages();
  return cancelClicked_.exchange(0);
}

bool ProcessingDialog::WindowExists() const {
  const HWND dialog = window_;
  return dialog != nullptr && ::IsWindow(dialog);
}

void ProcessingDialog::PostNcDestroy() { window_ = nullptr; }

void ProcessingDialog::ShowToOperator() {
  if (!WindowExists()) {
    if (Create(IDD_PROCESSING, nullptr)) ShowAndRedraw();
    return;
  }
  if (!IsWindowVisible()) ShowAndRedraw();
}

bool ProcessingDialog::Pump() {
  if (WindowExists()) return PumpAndCheckCancel() != 0;
  PumpPendingMessages();
  return false;
}

void ProcessingDialog::ReenableOwner() {
  if (ownerDisabled_ && ::IsWindow(owner_)) ::EnableWindow(owner_, TRUE);
  ownerDisabled_ = 0;
}

BOOL ProcessingDialog::DestroyWindow() {
  // The owner first, so that activation goes back to it and not to another program.
  ReenableOwner();
  return CDialog::DestroyWindow();
}

void ProcessingDialog::DoDataExchange() {
  cancelButton_.SubclassDlgItem(IDCANCEL, m_hWnd);
  progressBar_.SubclassDlgItem(IDC_PROGRESS, m_hWnd);
}

BOOL ProcessingDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  progressBar_.SetRange(kProgressLow, kProgressHigh);
  progressBar_.SetStep(kProgressStep);
  return TRUE;
}

// Enter never closes the dialog.
void ProcessingDialog::OnOK() {}

void ProcessingDialog::OnCancel() {
  if (cancelButton_.m_hWnd != nullptr) {
    cancelButton_.EnableWindow(FALSE);
    cancelButton_.SetWindowText(kCancelSentText);
  }
  cancelClicked_ = 1;
}

LRESULT ProcessingDialog::OnShowWindow(WPARAM wParam, LPARAM) {
  LRESULT result = Default();
  if (!wParam) {
    KillTimer(kProgressTimer);
    return result;
  }
  if (progressBar_.m_hWnd != nullptr) progressBar_.SetFocus();
  progressBar_.SetPos(0);
  KillTimer(kProgressTimer);
  SetTimer(kProgressTimer, kProgressPeriodMs);
  cancelButton_.EnableWindow(TRUE);
  return result;
}

LRESULT ProcessingDialog::OnTimer(WPARAM wParam, LPARAM) {
  if (wParam == kProgressTimer) progressBar_.StepIt();
  return Default();
}

}  // namespace quillet
