// CCustomButton: press tracking, focus, the BM_* state messages and the buffered redraw.
#include "ui/custom_button.h"

#include "framework/scoped_gdi.h"

namespace quillet {
namespace {

// The button kinds of the low eight style bits that are not push buttons.
bool IsRadioKind(DWORD kind) { return kind == 4 || kind == 9; }
bool IsCheckBoxKind(DWORD kind) { return kind == 2 || kind == 3 || kind == 5 || kind == 6; }

}  // namespace

QUILLET_BEGIN_MESSAGE_MAP(CCustomButton, CButton)
  QUILLET_ON_MESSAGE(WM_PAINT, CCustomButton::OnPaint),
  QUILLET_ON_MESSAGE(WM_ENABLE, CCustomButton::OnEnable),
  QUILLET_ON_MESSAGE(WM_LBUTTONDOWN, CCustomButton::OnLButtonDown),
  QUILLET_ON_MESSAGE(WM_LBUTTONDBLCLK, CCustomButton::OnLButtonDown),
  QUILLET_ON_MESSAGE(WM_MOUSEMOVE, CCustomButton::OnMouseMove),
  QUILLET_ON_MESSAGE(WM_LBUTTONUP, CCustomButton::OnLButtonUp),
  QUILLET_ON_MESSAGE(WM_SETFOCUS, CCustomButton::OnSetFocus),
  QUILLET_ON_MESSAGE(WM_KILLFOCUS, CCustomButton::OnKillFocus),
  QUILLET_ON_MESSAGE(WM_CAPTURECHANGED, CCustomButton::OnCaptureChanged),
  QUILLET_ON_MESSAGE(BM_CLICK, CCustomButton::OnBmClick),
  QUILLET_ON_MESSAGE(BM_GETCHECK, CCustomButton::OnBmGetCheck),
  QUILLET_ON_MESSAGE(BM_SETCHECK, CCustomButton::OnBmSetCheck),
  QUILLET_ON_MESSAGE(BM_GETSTATE, CCustomButton::OnBmGetState),
  QUILLET_ON_MESSAGE(BM_SETSTATE, CCustomButton::OnBmSetState),
QUILLET_END_MESSAGE_MAP()

bool CCustomButton::IsPushButton() const {
  // Only the low byte holds the kind, and other style bits must not reach the comparison. Kind 0
  // or 1 fails both tests and so counts as a push button.
  DWORD kind = GetStyle() & 0xFF;
  return !IsRadioKind(kind) && !IsCheckBoxKind(kind);
}

void CCustomButton::Redraw(HDC dc) {
  if (dc != nullptr) {
    RedrawInto(dc);
    return;
  }
  ScopedWindowDc own(m_hWnd);
  if (own) RedrawInto(own.get());
}

void CCustomButton::RedrawInto(HDC target) {
  RECT rect;
  GetClientRect(&rect);
  // PaintBuffered is tried only on a device that can blit. When it returns false, Paint covers the
  // whole rectangle directly, so a failed buffer still leaves a complete button.
  if ((::GetDeviceCaps(target, RASTERCAPS) & RC_BITBLT) == 0 || !PaintBuffered(target, rect)) {
    Paint(target, rect);
  }
}

// Paints into a bitmap first and copies it in one block, so the button never flickers.
bool CCustomButton::PaintBuffered(HDC target, const RECT& rect) {
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // Destruction runs in reverse order: selection, bitmap, then DC. Keep these declarations in this
  // order, because GDI does not delete a bitmap that is still selected into a DC.
  ScopedMemoryDc memory(::CreateCompatibleDC(target));
  if (!memory) return false;
  // Made compatible with target, not memory: a new memory DC holds a monochrome bitmap, and a
  // bitmap matched to it would lose the colours.
  ScopedGdiObject bitmap(::CreateCompatibleBitmap(target, width, height));
  if (!bitmap) return false;
  ScopedSelectObject selected(memory.get(), bitmap.get());
  if (!selected) return false;

  Paint(memory.get(), RECT{0, 0, width, height});
  BOOL copied = ::BitBlt(target, rect.left, rect.top, width, height, memory.get(), 0, 0, SRCCOPY);
  return copied != FALSE;
}

// The background fill comes first because a new bitmap's pixels are undefined and DrawButton need
// not cover them all.
void CCustomButton::Paint(HDC dc, const RECT& rect) {
  ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_MENU));
  ButtonDrawInfo info{};
  info.checked = (state_ & kChecked) != 0;
  info.indeterminate = (state_ & kIndeterminate) != 0;
  info.pushed = (state_ & kPushed) != 0;
  info.focused = (state_ & kFocused) != 0;
  // Enabled has no bit in state_; it is asked of the window at each paint, so OnEnable needs only
  // to invalidate.
  info.enabled = IsWindowEnabled();
  info.text = GetWindowText();
  DrawButton(dc, rect, info);
}

void CCustomButton::DrawButton(HDC, const RECT&, const ButtonDrawInfo&) {}

// Paints at once, even if no bit changed. With state_ 8, adding kPushed gives 12 and removing it
// gives 8 again.
void CCustomButton::SetStateBits(UINT mask, bool on) {
  if (on) {
    state_ |= mask;
  } else {
    state_ &= ~mask;
  }
  Redraw();
}

void CCustomButton::BeginPress() {
  // Someone else is dragging (a scroll bar, a menu): this press is not ours.
  if (::GetCapture() != nullptr) return;
  // WM_SETFOCUS arrives inside this call, so OnSetFocus has set kFocused before the pushed look is
  // painted.
  SetFocus();
  ::SetCapture(m_hWnd);
  tracking_ = 1;
  SetStateBits(kPushed, true);
}

// The press is cleared before the capture is released, because ReleaseCapture sends
// WM_CAPTURECHANGED straight back and OnCaptureChanged must find tracking_ at 0. Without the
// capture nothing is repainted here.
void CCustomButton::EndPress() {
  state_ &= ~kPushed;
  tracking_ = 0;
  if (::GetCapture() == m_hWnd) {
    ::ReleaseCapture();
    Redraw();
  }
}

// Push buttons only: a check box or a radio button clicks without changing its check.
void CCustomButton::Click() {
  if ((state_ & kFocused) == 0) SetFocus();
  // SendMessage returns only after the parent has handled the click.
  HWND self = m_hWnd;
  ::SendMessageA(::GetParent(self), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(self), BN_CLICKED),
                 reinterpret_cast<LPARAM>(self));
}

bool CCustomButton::PointerInside(LPARAM lParam) const {
  RECT rect;
  GetClientRect(&rect);
  // While captured, the pointer may be left of or above the button, so the coordinates are signed:
  // a low word of 65531 means x = -5. PtInRect leaves out the right and bottom edges.
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return ::PtInRect(&rect, point) != FALSE;
}

LRESULT CCustomButton::OnPaint(WPARAM wParam, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  if (wParam != 0) {
    Redraw(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  ScopedPaintDc paint(m_hWnd);
  if (paint) Redraw(paint.get());
  return 0;
}

LRESULT CCustomButton::OnEnable(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  Invalidate(FALSE);
  return 0;
}

LRESULT CCustomButton::OnLButtonDown(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  BeginPress();
  return 0;
}

LRESULT CCustomButton::OnMouseMove(WPARAM, LPARAM lParam) {
  if (!IsCustomDrawn()) return Default();
  if (!tracking_) return 0;
  bool inside = PointerInside(lParam);
  // Leaving the button lifts the pushed look but keeps tracking_, so coming back presses it again.
  // Comparing first avoids a repaint on every move.
  if (inside != ((state_ & kPushed) != 0)) SetStateBits(kPushed, inside);
  return 0;
}

LRESULT CCustomButton::OnLButtonUp(WPARAM, LPARAM lParam) {
  if (!IsCustomDrawn()) return Default();
  // Must run before EndPress, which clears tracking_.
  if (tracking_ && PointerInside(lParam)) Click();
  EndPress();
  return 0;
}

LRESULT CCustomButton::OnSetFocus(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  SetStateBits(kFocused, true);
  return 0;
}

LRESULT CCustomButton::OnKillFocus(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  state_ &= ~kFocused;
  EndPress();
  // EndPress repaints only if it held the capture, so the lost focus needs its own redraw.
  Redraw();
  return 0;
}

// Another window took the mouse (a menu, a message box) in the middle of a press: the press is
// over, or a later release over the button would click it without a press of its own.
LRESULT CCustomButton::OnCaptureChanged(WPARAM wParam, LPARAM lParam) {
  if (!IsCustomDrawn()) return Default();
  if (tracking_ && reinterpret_cast<HWND>(lParam) != m_hWnd) {
    // The capture is already gone, so the press is cleared here without EndPress.
    tracking_ = 0;
    SetStateBits(kPushed, false);
  }
  return DefWindowProc(WM_CAPTURECHANGED, wParam, lParam);
}

LRESULT CCustomButton::OnBmClick(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  Click();
  return 0;
}

LRESULT CCustomButton::OnBmGetCheck(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  // With state_ at 13 (focused, pushed, checked) this returns 1.
  return state_ & (kChecked | kIndeterminate);
}

LRESULT CCustomButton::OnBmSetCheck(WPARAM wParam, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  EndPress();
  if (wParam == BST_INDETERMINATE) {
    SetStateBits(kIndeterminate, true);
  } else {
    SetStateBits(kChecked, wParam != 0);
  }
  return 0;
}

LRESULT CCustomButton::OnBmGetState(WPARAM, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  return state_;
}

LRESULT CCustomButton::OnBmSetState(WPARAM wParam, LPARAM) {
  if (!IsCustomDrawn()) return Default();
  // EndPress goes first because it clears kPushed. The bit set next is only a look: tracking_
  // stays 0, so a mouse release does not click.
  EndPress();
  SetStateBits(kPushed, wParam != 0);
  return 0;
}

}  // namespace quillet
