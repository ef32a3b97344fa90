// CCancelButton: the processing dialog's cancel button, cyan inside a black and a white frame.
#pragma once

#include "ui/custom_button.h"

namespace quillet {

// Colours of the look; the face is yellow while checked, grey with dark grey text when disabled.
constexpr COLORREF kCancelFrameOuter = RGB(0, 0, 0);
constexpr COLORREF kCancelFrameInner = RGB(255, 255, 255);
constexpr COLORREF kCancelFace = RGB(0, 255, 255);
constexpr COLORREF kCancelFaceChecked = RGB(255, 255, 0);
constexpr COLORREF kCancelFaceDisabled = RGB(128, 128, 128);
constexpr COLORREF kCancelTextDisabled = RGB(90, 90, 90);
constexpr COLORREF kCancelText = RGB(0, 0, 0);
// How far the caption moves right and down while the button is held.
constexpr int kPushedCaptionShift = 2;

// The space key clicks on key-down, so holding it shows no pressed look. Enter does nothing,
// also after a Tab has given the button the focus.
class CCancelButton : public CCustomButton {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  CCancelButton() = default;

 protected:
  void DrawButton(HDC dc, const RECT& rect, const ButtonDrawInfo& info) override;
  bool IsCustomDrawn() const override { return true; }

  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetDlgCode(WPARAM wParam, LPARAM lParam);
};

}  // namespace quillet
