// CButton: the platform's button behaviour, an empty map for derived classes to chain to.
#include "framework/button.h"

namespace quillet {

const MessageMap* CButton::ThisMessageMap() { return CWnd::ThisMessageMap(); }
const MessageMap* CButton::GetMessageMap() const { return ThisMessageMap(); }

}  // namespace quillet
