// CCancelButton: the cancel button's look and its space key.
#include "ui/cancel_button.h"

#include <cstdlib>

#include "framework/scoped_gdi.h"

namespace quillet {
namespace {

// A one-pixel frame along the inside edge of rect.
void DrawFrame(HDC dc, const RECT& rect, COLORREF colour) {
  ScopedGdiObject pen(::CreatePen(PS_SOLID, 1, colour));
  ScopedSelectObject selected(dc, pen.get());
  ::MoveToEx(dc, rect.left, rect.top, nullptr);
  ::LineTo(dc, rect.right - 1, rect.top);
  ::LineTo(dc, rect.right - 1, rect.bottom - 1);
  ::LineTo(dc, rect.left, rect.bottom - 1);
  ::LineTo(dc, rect.left, rect.top);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  ScopedGdiObject brush(::CreateSolidBrush(colour));
  ::FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

RECT Shrunk(const RECT& rect, int by) {
  RECT inner = rect;
  ::InflateRect(&inner, -by, -by);
  return inner;
}

// A font of our own made like the dialog's (the button's parent's); null when it has none.
HFONT CopyOfDialogFont(HWND button) {
  auto parentFont = reinterpret_cast<HFONT>(::SendMessageA(::GetParent(button), WM_GETFONT, 0, 0));
  LOGFONTA description;
  if (parentFont == nullptr || ::GetObjectA(parentFont, sizeof description, &description) == 0) {
    return nullptr;
  }
  return ::CreateFontIndirectA(&description);
}

// The caption in the dialog's font, each line centred across rect and the lines as a block
// centred from top to bottom. '&' marks the mnemonic and is drawn as an underline.
void DrawCaption(HDC dc, RECT rect, const std::string& text, COLORREF colour, HWND button) {
  COLORREF previousColour = ::SetTextColor(dc, colour);
  int previousMode = ::SetBkMode(dc, TRANSPARENT);
  ScopedGdiObject font(CopyOfDialogFont(button));
  ScopedSelectObject selectedFont(dc, font.get());

  RECT measured = rect;
  int length = static_cast<int>(text.size());
  int textHeight = ::DrawTextA(dc, text.c_str(), length, &measured, DT_CENTER | DT_CALCRECT);
  rect.top += std::abs((rect.bottom - rect.top) - textHeight) / 2;
  ::DrawTextA(dc, text.c_str(), length, &rect, DT_CENTER);

  ::SetBkMode(dc, previousMode);
  ::SetTextColor(dc, previousColour);
}

}  // namespace

QUILLET_BEGIN_MESSAGE_MAP(CCancelButton, CCustomButton)
  QUILLET_ON_MESSAGE(WM_KEYDOWN, CCancelButton::OnKeyDown),
  QUILLET_ON_MESSAGE(WM_GETDLGCODE, CCancelButton::OnGetDlgCode),
QUILLET_END_MESSAGE_MAP()

void CCancelButton::DrawButton(HDC dc, const RECT& rect, const ButtonDrawInfo& info) {
  DrawFrame(dc, rect, kCancelFrameOuter);
  DrawFrame(dc, Shrunk(rect, 1), kCancelFrameInner);
  RECT face = Shrunk(rect, 2);

  if (!info.enabled) {
    FillSolid(dc, face, kCancelFaceDisabled);
    DrawCaption(dc, rect, info.text, kCancelTextDisabled, m_hWnd);
    return;
  }

  FillSolid(dc, face, info.checked ? kCancelFaceChecked : kCancelFace);
  if (info.focused) {
    RECT focus = Shrunk(rect, 3);
    ::DrawFocusRect(dc, &focus);
  }
  RECT caption = rect;
  if (info.focused && info.pushed && IsPushButton()) {
    // Held down: the whole caption moves two pixels right and down.
    ::OffsetRect(&caption, kPushedCaptionShift, kPushedCaptionShift);
  }
  DrawCaption(dc, caption, info.text, kCancelText, m_hWnd);
}

LRESULT CCancelButton::OnKeyDown(WPARAM wParam, LPARAM) {
  if (wParam != VK_SPACE) return Default();
  // The click comes on key-down; the key's release finds no press to finish.
  SendMessage(BM_CLICK);
  return 0;
}

// The dialog manager makes a focused push button the default one and clicks the default button
// when Enter is pressed, so a Tab then an Enter would cancel the payment. This button never calls
// itself the default and takes Enter for itself, where it does nothing.
LRESULT CCancelButton::OnGetDlgCode(WPARAM, LPARAM lParam) {
  LRESULT code = (Default() & ~DLGC_DEFPUSHBUTTON) | DLGC_UNDEFPUSHBUTTON;
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
      msg->wParam == VK_RETURN) {
    code |= DLGC_WANTMESSAGE;
  }
  return code;
}

}  // namespace quillet
