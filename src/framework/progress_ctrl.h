// CProgressCtrl: a window object for the platform's progress bar (msctls_progress32).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "framework/wnd.h"

namespace quillet {

class CProgressCtrl : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  CProgressCtrl() = default;

  void SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
  }
  void GetRange(int& lower, int& upper) const;
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, step)); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, pos)); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  // Advances by the step; past the upper end the bar starts again from the lower end.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

}  // namespace quillet
