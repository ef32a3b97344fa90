// CDialog: creation from a template, binding on WM_INITDIALOG, and the OK/Cancel commands.
#include "framework/dialog.h"

#include "framework/module_instance.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(CDialog, CWnd)
QUILLET_ON_MESSAGE(WM_COMMAND, CDialog::OnCommand),
QUILLET_END_MESSAGE_MAP()

bool CDialog::Create(UINT templateId, CWnd* parent) {
  if (m_hWnd != nullptr) return false;
  HWND hwnd = ::CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(templateId),
                                   parent != nullptr ? parent->m_hWnd : nullptr,
                                   &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (hwnd == nullptr) return false;
  if (m_hWnd != hwnd) {
    // The template made a window that never reached WM_INITDIALOG with us bound to it.
    ::DestroyWindow(hwnd);
    return false;
  }
  return true;
}

BOOL CDialog::OnInitDialog() {
  DoDataExchange();
  return TRUE;
}

void CDialog::OnOK() { ShowWindow(SW_HIDE); }

void CDialog::OnCancel() { ShowWindow(SW_HIDE); }

LRESULT CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Commands from a menu or an accelerator have no control; a button's clicks carry BN_CLICKED.
  UINT code = HIWORD(wParam);
  bool clicked = lParam == 0 || code == BN_CLICKED;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (!clicked) break;
      OnOK();
      return 0;
    case IDCANCEL:
      if (!clicked) break;
      OnCancel();
      return 0;
  }
  return Default();
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;  // the subclass procedure has seen it already
  auto* self = reinterpret_cast<CDialog*>(lParam);
  if (self == nullptr || !self->SubclassWindow(hwnd)) return FALSE;
  return self->OnInitDialog();
}

}  // namespace quillet
