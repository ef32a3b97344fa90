// CCustomButton's press tracking, focus, keys and BM_* state, driven by real window messages.
#include <gtest/gtest.h>

#include <vector>

#include "ui/cancel_button.h"
#include "ui_test_support.h"

namespace quillet {
namespace {

using uitest::HostWindow;
using uitest::PixelBuffer;

// Sends window messages to a subclassed button and checks its pushed bit, the mouse capture, the
// focus and the commands its parent receives. One host window and one edit control serve the whole
// suite, while each test gets a fresh button and a cleared command list. Mouse and key sequences
// are data: a table lists the steps and the state expected after each. The last test subclasses
// with the plain base class to show that the platform's own behaviour then remains.
constexpr int kWidth = 80;
constexpr int kHeight = 36;

// Counts the erase requests that reach the button, to tell an invalidation without erasing.
class WatchedButton : public CCancelButton {
 public:
  int erases = 0;

 protected:
  // Only counts; the message still goes on to the button, so its handling of the erase is
  // unchanged.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ERASEBKGND) ++erases;
    return CCancelButton::WindowProc(message, wParam, lParam);
  }
};

// The control id 2 comes back in the parent's commands, where Clicks checks it. The x position
// lets a second button stand beside the first.
HWND MakeButtonWindow(HWND parent, DWORD kindStyle, int x = 10) {
  return ::CreateWindowExA(0, "BUTTON", "C&ANCEL\r[ESC]",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE | kindStyle, x, 10,
                           kWidth, kHeight, parent, reinterpret_cast<HMENU>(2),
                           ::GetModuleHandleA(nullptr), nullptr);
}

class CustomButton : public ::testing::Test {
 protected:
  // Shared by all tests of the suite, so whatever a test changes on these two windows has to be
  // undone in SetUp or TearDown.
  static void SetUpTestSuite() {
    host_ = new HostWindow;
    // Somewhere for the focus to go that is not the button.
    other_ = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 200, 10, 80, 20,
                               host_->hwnd(), nullptr, ::GetModuleHandleA(nullptr), nullptr);
  }
  // The edit needs no cleanup of its own: a child window is destroyed with its parent.
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override {
    HWND hwnd = MakeButtonWindow(host_->hwnd(), BS_PUSHBUTTON);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(button_.SubclassWindow(hwnd));
    ::SetFocus(other_);
    uitest::DrainMessages();
    // Cleared last, because moving the focus to the edit makes it send notices to the host.
    host_->ClearCommands();
  }
  // A test may end with the host or the button still holding the capture, which would keep the
  // next test's press from starting.
  void TearDown() override {
    ::ReleaseCapture();
    button_.DestroyWindow();
    uitest::DrainMessages();
  }

  // A message sent within the same thread is handled before the call returns, so the state can be
  // checked straight away.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageA(button_.m_hWnd, message, wParam, lParam);
  }
  bool Pushed() { return (Send(BM_GETSTATE) & BST_PUSHED) != 0; }
  // Counts from the start of the test, not since the last call, and checks each command's id and
  // code on the way.
  int Clicks() const {
    int clicks = 0;
    for (const auto& command : host_->commands()) {
      if (command.control != button_.m_hWnd) continue;  // the edit's focus notices
      EXPECT_EQ(command.id, 2);
      EXPECT_EQ(command.code, BN_CLICKED);
      ++clicks;
    }
    return clicks;
  }

  static HostWindow* host_;
  static HWND other_;
  WatchedButton button_;
};

HostWindow* CustomButton::host_ = nullptr;
HWND CustomButton::other_ = nullptr;

enum class Act {
  Down, DoubleClick, Move, Up, SpaceDown, SpaceUp, FocusAway, CaptureElsewhere, ReleaseCapture
};

// The coordinates are relative to the button's client area; steps that are not mouse messages
// leave them 0.
struct Step {
  Act act;
  int x;
  int y;
  bool pushed;    // the pushed bit afterwards
  bool captured;  // the button holds the mouse capture afterwards
  int clicks;     // commands the parent has had so far
};

struct Interaction {
  const char* name;
  std::vector<Step> steps;
};

// The button covers x 0 to 79 and y 0 to 35, so y = kHeight is the first row outside. While the
// pointer is away during a press the pushed bit drops but the capture stays. In the second
// sequence pushed goes true, false, false, true, false, and the click comes only with the release
// inside.
const Interaction kInteractions[] = {
    {"PressAndReleaseInsideClicksOnce",
     {{Act::Down, 10, 10, true, true, 0}, {Act::Up, 10, 10, false, false, 1}}},
    {"LeavingAndReenteringFollowsThePointer",
     {{Act::Down, 10, 10, true, true, 0},
      {Act::Move, -5, 10, false, true, 0},
      {Act::Move, kWidth + 3, kHeight + 3, false, true, 0},
      {Act::Move, 40, 20, true, true, 0},
      {Act::Up, 40, 20, false, false, 1}}},
    {"ReleaseOutsideDoesNotClick",
     {{Act::Down, 10, 10, true, true, 0},
      {Act::Move, kWidth + 1, 10, false, true, 0},
      {Act::Up, kWidth + 1, 10, false, false, 0}}},
    {"ReleaseOutsideWithoutMovingDoesNotClick",
     {{Act::Down, 10, 10, true, true, 0}, {Act::Up, 10, kHeight, false, false, 0}}},
    {"NoPressWhileAnotherWindowHoldsTheCapture",
     {{Act::CaptureElsewhere, 0, 0, false, false, 0},
      {Act::Down, 10, 10, false, false, 0},
      {Act::Up, 10, 10, false, false, 0}}},
    {"LosingFocusEndsThePressWithoutClick",
     {{Act::Down, 10, 10, true, true, 0},
      {Act::FocusAway, 0, 0, false, false, 0},
      {Act::Up, 10, 10, false, false, 0}}},
    {"CaptureTakenDuringThePressEndsIt",
     {{Act::Down, 10, 10, true, true, 0},
      {Act::CaptureElsewhere, 0, 0, false, false, 0},
      {Act::ReleaseCapture, 0, 0, false, false, 0},
      {Act::Move, 10, 10, false, false, 0},
      {Act::Up, 10, 10, false, false, 0}}},
    {"SpaceClicksOnKeyDownWithoutPressedLook",
     {{Act::SpaceDown, 0, 0, false, false, 1}, {Act::SpaceUp, 0, 0, false, false, 1}}},
    {"DoubleClickPressesToo",
     {{Act::DoubleClick, 10, 10, true, true, 0}, {Act::Up, 10, 10, false, false, 1}}},
    {"MovingWithoutAPressChangesNothing", {{Act::Move, 10, 10, false, false, 0}}},
};

class ButtonInteraction : public CustomButton, public ::testing::WithParamInterface<Interaction> {};

// Checks all three results after each step, so a wrong state in mid-sequence is caught even if the
// end comes out right.
TEST_P(ButtonInteraction, StateCaptureAndClicksAfterEachStep) {
  int index = 0;
  for (const Step& step : GetParam().steps) {
    // Each coordinate is cut to 16 bits: -5 travels as 0xFFFB and is -5 again only when read as a
    // signed value.
    LPARAM where = MAKELPARAM(step.x, step.y);
    switch (step.act) {
      case Act::Down: Send(WM_LBUTTONDOWN, MK_LBUTTON, where); break;
      case Act::DoubleClick: Send(WM_LBUTTONDBLCLK, MK_LBUTTON, where); break;
      case Act::Move: Send(WM_MOUSEMOVE, MK_LBUTTON, where); break;
      case Act::Up: Send(WM_LBUTTONUP, 0, where); break;
      // A sent key reaches the button wherever the focus is, so the focus is given first, as a
      // real key press would need.
      case Act::SpaceDown:
        ::SetFocus(button_.m_hWnd);
        Send(WM_KEYDOWN, VK_SPACE, 0x00390001);
        break;
      case Act::SpaceUp: Send(WM_KEYUP, VK_SPACE, 0xC0390001); break;
      case Act::FocusAway: ::SetFocus(other_); break;
      // The host takes the capture away; Windows tells the previous holder with WM_CAPTURECHANGED.
      case Act::CaptureElsewhere: ::SetCapture(host_->hwnd()); break;
      case Act::ReleaseCapture: ::ReleaseCapture(); break;
    }
    SCOPED_TRACE(::testing::Message() << "after step " << index++);
    EXPECT_EQ(Pushed(), step.pushed) << "pushed bit";
    EXPECT_EQ(::GetCapture() == button_.m_hWnd, step.captured) << "mouse capture";
    EXPECT_EQ(Clicks(), step.clicks) << "clicks";
  }
}

INSTANTIATE_TEST_SUITE_P(Mouse, ButtonInteraction, ::testing::ValuesIn(kInteractions),
                         [](const auto& test) { return std::string(test.param.name); });

// The focus starts on the edit, so finding it on the button after the press shows that the press
// itself moved it.
TEST_F(CustomButton, PressTakesFocusAndFocusBitFollowsIt) {
  EXPECT_EQ(Send(BM_GETSTATE) & BST_FOCUS, 0u);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(::GetFocus(), button_.m_hWnd);
  EXPECT_EQ(Send(BM_GETSTATE) & BST_FOCUS, static_cast<LRESULT>(BST_FOCUS));
  Send(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  ::SetFocus(other_);
  EXPECT_EQ(Send(BM_GETSTATE) & BST_FOCUS, 0);
}

TEST_F(CustomButton, ClickMessageClicksAndTakesTheFocus) {
  EXPECT_EQ(Send(BM_CLICK), 0);
  EXPECT_EQ(Clicks(), 1);
  EXPECT_EQ(::GetFocus(), button_.m_hWnd);
  EXPECT_FALSE(Pushed());
}

// The rows build on each other: each starts from the state the row before left. In the last one
// the press is added while both check bits stay set.
TEST_F(CustomButton, StateMessagesSetAndReportTheBits) {
  struct {
    UINT message;
    WPARAM value;
    LRESULT state;  // BM_GETSTATE afterwards, without the focus bit
    // A nonzero BM_SETSTATE value counts as pushed and adds nothing else, so 7 gives the same
    // state as 1. For BM_SETCHECK only the two check bits matter: 5 is binary 101, which leaves
    // BST_CHECKED.
    LRESULT check;  // BM_GETCHECK afterwards
  } const kSteps[] = {
      {BM_SETSTATE, 1, BST_PUSHED, 0},
      {BM_SETSTATE, 7, BST_PUSHED, 0},
      {BM_SETSTATE, 0, 0, 0},
      {BM_SETCHECK, BST_CHECKED, BST_CHECKED, BST_CHECKED},
      {BM_SETCHECK, 0, 0, 0},
      {BM_SETCHECK, 5, BST_CHECKED, BST_CHECKED},
      {BM_SETCHECK, BST_INDETERMINATE, BST_CHECKED | BST_INDETERMINATE,
       BST_CHECKED | BST_INDETERMINATE},
      {BM_SETSTATE, 1, BST_PUSHED | BST_CHECKED | BST_INDETERMINATE,
       BST_CHECKED | BST_INDETERMINATE},
  };
  for (const auto& step : kSteps) {
    EXPECT_EQ(Send(step.message, step.value), 0);
    EXPECT_EQ(Send(BM_GETSTATE) & ~BST_FOCUS, step.state)
        << "message " << step.message << " value " << step.value;
    EXPECT_EQ(Send(BM_GETCHECK), step.check)
        << "message " << step.message << " value " << step.value;
  }
  EXPECT_EQ(Clicks(), 0);
}

TEST_F(CustomButton, StateMessagesEndAPressInProgress) {
  for (UINT message : {BM_SETSTATE, BM_SETCHECK}) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    ASSERT_EQ(::GetCapture(), button_.m_hWnd);
    // The value 0 changes no bit that is visible afterwards, but the message must still give up
    // the capture.
    Send(message, 0);
    EXPECT_NE(::GetCapture(), button_.m_hWnd) << "message " << message;
    Send(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  }
  EXPECT_EQ(Clicks(), 0) << "a press ended by a state message must not click";
}

TEST_F(CustomButton, DisablingInvalidatesWithoutErasingAndPaintsGrey) {
  ::UpdateWindow(button_.m_hWnd);
  ::ValidateRect(button_.m_hWnd, nullptr);
  // Reset after the first painting, whose erases do not matter here.
  button_.erases = 0;
  ::EnableWindow(button_.m_hWnd, FALSE);
  RECT update;
  // FALSE keeps this query from sending an erase request itself, which would spoil the count.
  ASSERT_TRUE(::GetUpdateRect(button_.m_hWnd, &update, FALSE));
  EXPECT_EQ(update.right - update.left, kWidth);
  EXPECT_EQ(update.bottom - update.top, kHeight);
  ::UpdateWindow(button_.m_hWnd);
  EXPECT_EQ(button_.erases, 0) << "the repaint erased first";

  PixelBuffer shown(kWidth, kHeight);
  ASSERT_TRUE(shown.CaptureClient(button_.m_hWnd));
  // Pixel (2, 2) is a corner of the face, clear of the frames, the focus rectangle and the
  // caption.
  EXPECT_EQ(shown.Pixel(2, 2), kCancelFaceDisabled) << uitest::ColourText(shown.Pixel(2, 2));
}

TEST_F(CustomButton, UndrawnLeavesEverythingToThePlatformButton) {
  CCustomButton button;
  // Placed at x 100, between the fixture's button, which ends at 90, and the edit at 200, so
  // nothing covers it when its pixels are read.
  ASSERT_TRUE(button.SubclassWindow(MakeButtonWindow(host_->hwnd(), BS_AUTOCHECKBOX, 100)));
  ::SendMessageA(button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  ::SendMessageA(button.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  int clicks = 0;
  for (const auto& command : host_->commands()) clicks += command.control == button.m_hWnd;
  EXPECT_EQ(clicks, 1) << "the platform button clicks";
  EXPECT_EQ(::SendMessageA(button.m_hWnd, BM_GETCHECK, 0, 0), BST_CHECKED)
      << "the platform's automatic check box checks itself";

  ::InvalidateRect(button.m_hWnd, nullptr, TRUE);
  ::UpdateWindow(button.m_hWnd);
  PixelBuffer shown(kWidth, kHeight);
  ASSERT_TRUE(shown.CaptureClient(button.m_hWnd));
  // Searches the whole client area, since one pixel in the custom face colour would show that the
  // base class had painted.
  RECT cyan = shown.BoundsOf(kCancelFace, RECT{0, 0, kWidth, kHeight});
  EXPECT_TRUE(::IsRectEmpty(&cyan)) << "painted with the custom look";
}

}  // namespace
}  // namespace quillet
