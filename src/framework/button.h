// CButton: a window object for a button control.
#pragma once

#include "framework/wnd.h"

namespace quillet {

// The platform's button; derived classes subclass a dialog's button to change how it behaves.
class CButton : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  CButton() = default;

  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed); }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, check); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
};

}  // namespace quillet
