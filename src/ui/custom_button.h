// CCustomButton: a button with our own mouse, focus, key and state handling, painted by a subclass.
#pragma once

#include <windows.h>

#include <string>

#include "framework/button.h"

namespace quillet {

// What DrawButton needs to know, taken from the state bits and the window for each paint.
struct ButtonDrawInfo {
  BOOL checked;
  BOOL indeterminate;
  BOOL pushed;
  BOOL focused;
  BOOL enabled;
  std::string text;
};

// Subclass a dialog's button with a class derived from this one. While IsCustomDrawn is false
// the button behaves exactly as the platform's; once it is true, this class tracks the mouse,
// the focus and the BM_* state itself, clicks by sending WM_COMMAND (BN_CLICKED) to the parent
// and paints through DrawButton, buffered in memory where the device allows.
// Push buttons only: a check box or a radio button (by its style) gets the checked look and no
// moving caption, but clicking it changes no check and touches no group.
class CCustomButton : public CButton {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  // The state bits, the platform's button-state values.
  static constexpr UINT kChecked = BST_CHECKED;          // 1
  static constexpr UINT kIndeterminate = BST_INDETERMINATE;  // 2
  static constexpr UINT kPushed = BST_PUSHED;            // 4
  static constexpr UINT kFocused = BST_FOCUS;            // 8

  CCustomButton() = default;

  // Paints the button into dc (the window's own DC when null) with its current state; through a
  // memory bitmap when dc can copy blocks of pixels, directly otherwise.
  void Redraw(HDC dc = nullptr);

  // Neither a radio button nor a check box, by the low eight bits of the style.
  bool IsPushButton() const;

 protected:
  virtual void DrawButton(HDC dc, const RECT& rect, const ButtonDrawInfo& info);
  virtual bool IsCustomDrawn() const { return false; }

  // Adds (on) or removes the mask bits, then redraws.
  void SetStateBits(UINT mask, bool on);
  void BeginPress();
  void EndPress();
  void Click();
  bool PointerInside(LPARAM lParam) const;

  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnBmClick(WPARAM wParam, LPARAM lParam);
  LRESULT OnBmGetCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnBmSetCheck(WPARAM wParam, LPARAM lParam);
  LRESULT OnBmGetState(WPARAM wParam, LPARAM lParam);
  LRESULT OnBmSetState(WPARAM wParam, LPARAM lParam);

  int tracking_ = 0;
  UINT state_ = 0;

 private:
  void RedrawInto(HDC target);
  bool PaintBuffered(HDC target, const RECT& rect);
  void Paint(HDC dc, const RECT& rect);
};

}  // namespace quillet
