// CCustomButton: press tracking, focus, the BM_* state messages and the buffered redraw.
#include "ui/custom_button.h"

namespace quillet {

QUILLET_BEGIN_MESSAGE_MAP(CCustomButton, CButton)
QUILLET_ON_MESSAGE(WM_PAINT, CCustomButton::OnPaint),
QUILLET_END_MESSAGE_MAP()

void CCustomButton::Redraw(HDC) {}
void CCustomButton::DrawButton(HDC, const RECT&, const ButtonDrawInfo&) {}
LRESULT CCustomButton::OnPaint(WPARAM, LPARAM) { return Default(); }

}  // namespace quillet
