// CCancelButton: the cancel button's look and its space key.
#include "ui/cancel_button.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(CCancelButton, CCustomButton)
QUILLET_ON_MESSAGE(WM_KEYDOWN, CCancelButton::OnKeyDown),
QUILLET_END_MESSAGE_MAP()

void CCancelButton::DrawButton(HDC, const RECT&, const ButtonDrawInfo&) {}
LRESULT CCancelButton::OnKeyDown(WPARAM, LPARAM) { return Default(); }

}  // namespace quillet
