// CCancelButton's look, read back pixel by pixel from redraws into memory.
#include <gtest/gtest.h>

#include "ui/cancel_button.h"
#include "ui_test_support.h"

namespace quillet {
namespace {

using uitest::ColourText;
using uitest::HostWindow;
using uitest::PixelBuffer;

// Creates a real BUTTON child window, subclasses it with a CCancelButton whose state bits can be
// forced, and has it redraw into memory so that single pixels can be compared. Tests call
// MakeButton before Paint, because Paint works on the subclassed window. The checks read colours
// at fixed depths from the edge or measure the bounds of the caption's pixels. Tables of cases
// supply the states and button kinds, and each Paint goes into a buffer of the button's own size.
constexpr int kWidth = 80;
constexpr int kHeight = 36;
// The ampersand marks the A as the mnemonic and the carriage return splits the caption into two
// lines; tests below depend on both.
constexpr char kCaption[] = "C&ANCEL\r[ESC]";
// Inside the frames and the focus rectangle: only the caption differs from the face there.
constexpr RECT kCaptionArea{4, 4, kWidth - 4, kHeight - 4};

// A cancel button whose state bits a test sets directly, to paint each look on demand.
class PaintedButton : public CCancelButton {
 public:
  // Replaces the whole state word, so no bit from an earlier Paint survives. No message is sent,
  // so neither focus nor capture changes.
  void SetBits(UINT bits) { state_ = bits; }
};

class CancelButtonPaint : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only be used in a function that returns nothing.
  void MakeButton(DWORD kindStyle) {
    HWND hwnd = ::CreateWindowExA(0, "BUTTON", kCaption,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE | kindStyle, 10,
                                  10, kWidth, kHeight, host_.hwnd(), reinterpret_cast<HMENU>(2),
                                  ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(button_.SubclassWindow(hwnd));
  }

  // The button's look for the given state bits, enabled or not.
  void Paint(PixelBuffer& pixels, UINT bits, bool enabled = true) {
    // Being enabled is a property of the window, not one of these bits, so the two are set
    // separately, and both before the redraw that reads them.
    button_.SetBits(bits);
    ::EnableWindow(button_.m_hWnd, enabled);
    button_.Redraw(pixels.dc());
  }

  // Declared before button_ so that it is destroyed after it: the button goes while its parent
  // still exists.
  HostWindow host_{false};
  PaintedButton button_;
};

constexpr UINT kFocused = CCustomButton::kFocused;
constexpr UINT kPushed = CCustomButton::kPushed;
constexpr UINT kChecked = CCustomButton::kChecked;

// The bits and the enabled flag go in; the two colours and the focus rectangle are what must come
// out.
struct LookCase {
  const char* name;
  UINT bits;
  bool enabled;
  COLORREF face;
  COLORREF text;
  bool focusRectangle;
};

// Disabled outranks the other states: the last row sets focus and checked too, yet expects the
// disabled colours and no focus rectangle. Pushed alone changes no colour.
const LookCase kLooks[] = {
    {"Plain", 0, true, kCancelFace, kCancelText, false},
    {"Checked", kChecked, true, kCancelFaceChecked, kCancelText, false},
    {"Focused", kFocused, true, kCancelFace, kCancelText, true},
    {"PushedAndFocused", kPushed | kFocused, true, kCancelFace, kCancelText, true},
    {"Disabled", 0, false, kCancelFaceDisabled, kCancelTextDisabled, false},
    {"DisabledKeepsNoFocusRectangle", kFocused | kChecked, false, kCancelFaceDisabled,
     kCancelTextDisabled, false},
};

class CancelButtonLook : public CancelButtonPaint,
                         public ::testing::WithParamInterface<LookCase> {};

// Works inwards from the edge: frame at depth 0, second frame at 1, face at 2, focus rectangle at
// 3, caption from 4 on.
TEST_P(CancelButtonLook, FramesFaceFocusAndText) {
  const LookCase& look = GetParam();
  MakeButton(BS_PUSHBUTTON);
  PixelBuffer pixels(kWidth, kHeight);
  Paint(pixels, look.bits, look.enabled);

  // Black along the outer edge, white one pixel in, on every side.
  const POINT outer[] = {{0, 0}, {kWidth - 1, 0}, {kWidth - 1, kHeight - 1}, {0, kHeight - 1},
                         {kWidth / 2, 0}, {kWidth / 2, kHeight - 1}, {0, kHeight / 2},
                         {kWidth - 1, kHeight / 2}};
  for (POINT p : outer) {
    EXPECT_EQ(pixels.Pixel(p.x, p.y), kCancelFrameOuter)
        << "outer frame at " << p.x << "," << p.y << " is " << ColourText(pixels.Pixel(p.x, p.y));
  }
  const POINT inner[] = {{1, 1}, {kWidth - 2, 1}, {kWidth - 2, kHeight - 2}, {1, kHeight - 2},
                         {kWidth / 2, 1}, {1, kHeight / 2}};
  for (POINT p : inner) {
    EXPECT_EQ(pixels.Pixel(p.x, p.y), kCancelFrameInner)
        << "inner frame at " << p.x << "," << p.y << " is " << ColourText(pixels.Pixel(p.x, p.y));
  }
  // The face starts two pixels in; its corners are never under the focus rectangle or text.
  const POINT face[] = {{2, 2}, {kWidth - 3, 2}, {kWidth - 3, kHeight - 3}, {2, kHeight - 3}};
  for (POINT p : face) {
    EXPECT_EQ(pixels.Pixel(p.x, p.y), look.face)
        << "face at " << p.x << "," << p.y << " is " << ColourText(pixels.Pixel(p.x, p.y))
        << ", expected " << ColourText(look.face);
  }

  // The dotted focus rectangle runs three pixels in: some of its dots differ from the face.
  int dots = 0;
  // Looks at 74 pixels along the top (x 3 to 76) and 30 down the left side (y 3 to 32), 104 in all
  // with the shared corner counted twice. A dotted line colours about half of them, well over the
  // limit of 10, whatever the phase of its dots.
  for (int x = 3; x < kWidth - 3; ++x) dots += pixels.Pixel(x, 3) != look.face;
  for (int y = 3; y < kHeight - 3; ++y) dots += pixels.Pixel(3, y) != look.face;
  if (look.focusRectangle) {
    EXPECT_GT(dots, 10) << "too few focus dots";
  } else {
    EXPECT_EQ(dots, 0) << "focus dots where none belong";
  }

  RECT text = pixels.BoundsOf(look.text, kCaptionArea);
  EXPECT_FALSE(::IsRectEmpty(&text)) << "no caption pixels of " << ColourText(look.text);
  // The text colour of the opposite state must be absent, so a caption drawn in both colours fails
  // even though the right one was found.
  COLORREF other = look.enabled ? kCancelTextDisabled : kCancelText;
  RECT wrong = pixels.BoundsOf(other, kCaptionArea);
  EXPECT_TRUE(::IsRectEmpty(&wrong)) << "caption pixels of " << ColourText(other);
}

INSTANTIATE_TEST_SUITE_P(States, CancelButtonLook, ::testing::ValuesIn(kLooks),
                         [](const auto& test) { return std::string(test.param.name); });

// The bounds of each caption line: runs of rows that hold anything but the face. A run of one
// or two rows is the mnemonic's underline and belongs to the line above it.
std::vector<RECT> CaptionLines(const PixelBuffer& pixels, COLORREF face) {
  std::vector<RECT> lines;
  for (int y = kCaptionArea.top; y < kCaptionArea.bottom; ++y) {
    // A strip one pixel high gives the horizontal extent of whatever this row holds besides the
    // face.
    RECT row = pixels.BoundsOfOther(face, RECT{kCaptionArea.left, y, kCaptionArea.right, y + 1});
    if (::IsRectEmpty(&row)) continue;
    // A RECT's bottom is exclusive, so a run ending in row 10 has bottom 11 and row 11 joins it.
    // If row 11 is blank, row 12 no longer touches and starts a new run.
    if (!lines.empty() && lines.back().bottom == y) {
      ::UnionRect(&lines.back(), &lines.back(), &row);
    } else {
      lines.push_back(row);
    }
  }
  // Starts at the second run, since a thin first run has no line above it to join.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].bottom - lines[i].top > 2) continue;
    ::UnionRect(&lines[i - 1], &lines[i - 1], &lines[i]);
    // The erase uses the old index and then i steps back, so after ++i the run that slid into this
    // slot is examined too. As i is at least 1 here, the step back cannot wrap.
    lines.erase(lines.begin() + static_cast<long>(i--));
  }
  return lines;
}

// How far a line's ink lies inside the box DrawText lays it out in, from the box's left and
// right edges, in the font the button draws with (the host's, else the device's own). Side
// bearings differ from font to font, and a prefix has whatever fonts it has, so a centred box is
// judged by its own font's ink, not by the ink alone.
struct InkInBox {
  int left;
  int right;
  int top;
  int bottom;
};

InkInBox InkInItsBox(HWND host, const char* text, UINT format) {
  PixelBuffer pixels(kWidth * 2, kHeight * 2);
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(host, WM_GETFONT, 0, 0));
  ScopedSelectObject selected(pixels.dc(), font);
  RECT all{0, 0, pixels.width(), pixels.height()};
  ::FillRect(pixels.dc(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SetBkMode(pixels.dc(), TRANSPARENT);
  ::SetTextColor(pixels.dc(), RGB(0, 0, 0));
  // Room on every side for a glyph that overhangs its box.
  RECT box{kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2};
  ::DrawTextA(pixels.dc(), text, -1, &box, format | DT_CALCRECT);
  ::DrawTextA(pixels.dc(), text, -1, &box, format);
  const RECT ink = pixels.BoundsOfOther(RGB(255, 255, 255), all);
  return {ink.left - box.left, box.right - ink.right, ink.top - box.top, box.bottom - ink.bottom};
}

TEST_F(CancelButtonPaint, TwoCaptionLinesCentredEachAcrossAndAsABlockDown) {
  MakeButton(BS_PUSHBUTTON);
  PixelBuffer pixels(kWidth, kHeight);
  Paint(pixels, 0);
  std::vector<RECT> lines = CaptionLines(pixels, kCancelFace);
  ASSERT_EQ(lines.size(), 2u) << "the carriage return makes two lines";
  const char* const texts[] = {"C&ANCEL", "[ESC]"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const RECT& line = lines[i];
    const InkInBox ink = InkInItsBox(host_.hwnd(), texts[i], DT_SINGLELINE);
    // The gaps between the button's edges and the line's box, which is what DT_CENTER centres.
    const int leftGap = line.left - ink.left;
    const int rightGap = kWidth - line.right - ink.right;
    EXPECT_LE(std::abs(leftGap - rightGap), 2)
        << "line at y " << line.top << ": its box " << leftGap << " px from the left, "
        << rightGap << " px from the right (ink " << ink.left << " px and " << ink.right
        << " px inside it)";
  }
  EXPECT_NE(lines[0].right - lines[0].left, lines[1].right - lines[1].left)
      << "CANCEL and [ESC] differ in width, so each line is centred on its own";
  // The two lines' box, from the top of the first line's to the bottom of the second's.
  const InkInBox block = InkInItsBox(host_.hwnd(), kCaption, DT_CENTER);
  const int topGap = lines.front().top - block.top;
  const int bottomGap = kHeight - lines.back().bottom - block.bottom;
  EXPECT_LE(std::abs(topGap - bottomGap), 2)
      << "the lines' box " << topGap << " px below the top, " << bottomGap
      << " px above the bottom (ink " << block.top << " px and " << block.bottom
      << " px inside it)";
}

TEST_F(CancelButtonPaint, MnemonicAmpersandIsNotDrawnAsText) {
  MakeButton(BS_PUSHBUTTON);
  PixelBuffer withAmpersand(kWidth, kHeight);
  Paint(withAmpersand, 0);
  ::SetWindowTextA(button_.m_hWnd, "CANCEL\r[ESC]");
  PixelBuffer without(kWidth, kHeight);
  Paint(without, 0);
  RECT a = withAmpersand.BoundsOfOther(kCancelFace, kCaptionArea);
  RECT b = without.BoundsOfOther(kCancelFace, kCaptionArea);
  // Only the widths are compared: without the ampersand the underline goes as well, which can
  // change the height.
  EXPECT_EQ(a.right - a.left, b.right - b.left) << "the ampersand took room of its own";
}

struct ShiftCase {
  const char* name;
  DWORD kindStyle;
  UINT bits;
  int shift;
};

// A shift needs all three conditions: pushed, focused and a push button kind. The third row drops
// the focus and the last two change the kind.
const ShiftCase kShifts[] = {
    {"PushButtonHeldWithFocus", BS_PUSHBUTTON, kPushed | kFocused, kPushedCaptionShift},
    {"DefaultPushButtonHeldWithFocus", BS_DEFPUSHBUTTON, kPushed | kFocused, kPushedCaptionShift},
    {"PushedWithoutFocus", BS_PUSHBUTTON, kPushed, 0},
    {"CheckBoxHeldWithFocus", BS_CHECKBOX, kPushed | kFocused, 0},
    {"RadioButtonHeldWithFocus", BS_AUTORADIOBUTTON, kPushed | kFocused, 0},
};

class CaptionShift : public CancelButtonPaint, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(CaptionShift, MovesOnlyForAHeldFocusedPushButton) {
  const ShiftCase& c = GetParam();
  MakeButton(c.kindStyle);
  PixelBuffer resting(kWidth, kHeight);
  // Clears the pushed bit alone, so focus is the same in both pictures and any difference comes
  // from the press.
  Paint(resting, c.bits & ~kPushed);
  PixelBuffer held(kWidth, kHeight);
  Paint(held, c.bits);
  RECT before = resting.BoundsOfOther(kCancelFace, kCaptionArea);
  RECT after = held.BoundsOfOther(kCancelFace, kCaptionArea);
  // With empty bounds the rows that expect a shift of 0 would pass without any caption at all.
  ASSERT_FALSE(::IsRectEmpty(&before));
  EXPECT_EQ(after.left - before.left, c.shift) << "horizontal move";
  EXPECT_EQ(after.top - before.top, c.shift) << "vertical move";
  // A caption pushed out of the measured area would be cut off and come out narrower.
  EXPECT_EQ(after.right - after.left, before.right - before.left) << "the caption changed size";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CaptionShift, ::testing::ValuesIn(kShifts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CancelButtonPaint, DeviceWithoutBlockTransferGetsTheSameLookDirectly) {
  MakeButton(BS_PUSHBUTTON);
  PixelBuffer buffered(kWidth, kHeight);
  // The bits set here stay in the button, so the redraw into the metafile below shows the same
  // checked state.
  Paint(buffered, kChecked);

  // A metafile records drawing calls and cannot copy blocks of pixels. (It cannot measure text
  // either, so only the frames and the face are compared.)
  HDC recorder = ::CreateMetaFileA(nullptr);
  ASSERT_NE(recorder, nullptr);
  // The precondition of the test: with block transfer available the button would not have to draw
  // directly.
  ASSERT_EQ(::GetDeviceCaps(recorder, RASTERCAPS) & RC_BITBLT, 0);
  button_.Redraw(recorder);
  HMETAFILE recording = ::CloseMetaFile(recorder);
  ASSERT_NE(recording, nullptr);
  PixelBuffer direct(kWidth, kHeight);
  ::PlayMetaFile(direct.dc(), recording);
  ::DeleteMetaFile(recording);

  // Opposite corners at depths 0, 1 and 2, so a wrong size shows as well as a wrong colour.
  const POINT probes[] = {{0, 0}, {kWidth - 1, kHeight - 1}, {1, 1}, {kWidth - 2, kHeight - 2},
                          {2, 2}, {kWidth - 3, kHeight - 3}};
  for (POINT p : probes) {
    EXPECT_EQ(direct.Pixel(p.x, p.y), buffered.Pixel(p.x, p.y))
        << "at " << p.x << "," << p.y << ": direct " << ColourText(direct.Pixel(p.x, p.y))
        << ", buffered " << ColourText(buffered.Pixel(p.x, p.y));
  }
}

}  // namespace
}  // namespace quillet
