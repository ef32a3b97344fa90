// CProgressCtrl: the range query and an empty map for derived classes to chain to.
#include "framework/progress_ctrl.h"

namespace quillet {

const MessageMap* CProgressCtrl::ThisMessageMap() { return CWnd::ThisMessageMap(); }
const MessageMap* CProgressCtrl::GetMessageMap() const { return ThisMessageMap(); }

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE range{};
  SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

}  // namespace quillet
