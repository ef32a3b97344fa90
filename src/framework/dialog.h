// CDialog: a modeless dialog made from a dialog template in the module's resources.
#pragma once

#include "framework/wnd.h"

namespace quillet {

// Create makes the window from the template; the dialog manager's first message, WM_INITDIALOG,
// binds this object to it, lets DoDataExchange bind the controls and then runs OnInitDialog.
// The Enter and Esc keys and the buttons with the identifiers IDOK and IDCANCEL reach OnOK and
// OnCancel; by default both hide the dialog, which stays until DestroyWindow.
class CDialog : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  CDialog() = default;

  // True when the window exists. parent may be null (an unowned dialog).
  bool Create(UINT templateId, CWnd* parent);

  // The dialog manager's keyboard handling (Tab, Enter, Esc, mnemonics) for msg; true when it
  // took the message.
  bool IsDialogMessage(MSG* msg) { return ::IsDialogMessageA(m_hWnd, msg) != FALSE; }

 protected:
  // Binds controls to their objects; called once, before OnInitDialog.
  virtual void DoDataExchange() {}
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace quillet
