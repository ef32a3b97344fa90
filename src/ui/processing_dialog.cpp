// ProcessingDialog: owner handling, the pumps through the dialog, the timer and the cancel.
#include "ui/processing_dialog.h"

#include "ui/ui_resource_ids.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(ProcessingDialog, CDialog)
QUILLET_ON_MESSAGE(WM_SHOWWINDOW, ProcessingDialog::OnShowWindow),
QUILLET_ON_MESSAGE(WM_TIMER, ProcessingDialog::OnTimer),
QUILLET_END_MESSAGE_MAP()

ProcessingDialog::ProcessingDialog(CWnd*) {}
ProcessingDialog::~ProcessingDialog() {}
bool ProcessingDialog::Create(UINT, CWnd*) { return false; }
void ProcessingDialog::ShowAndRedraw() {}
void ProcessingDialog::PumpMessages() {}
int ProcessingDialog::PumpAndCheckCancel() { return cancelClicked_.exchange(0); }
void ProcessingDialog::ReenableOwner() {}
BOOL ProcessingDialog::DestroyWindow() { return CDialog::DestroyWindow(); }
void ProcessingDialog::DoDataExchange() {}
BOOL ProcessingDialog::OnInitDialog() { return CDialog::OnInitDialog(); }
void ProcessingDialog::OnOK() {}
void ProcessingDialog::OnCancel() {}
LRESULT ProcessingDialog::OnShowWindow(WPARAM, LPARAM) { return Default(); }
LRESULT ProcessingDialog::OnTimer(WPARAM, LPARAM) { return Default(); }

}  // namespace quillet
