// Tests of the shared DOM plumbing: the text shown for a failed HRESULT.
#include "xml/dom_support.h"

#include <gtest/gtest.h>

namespace {

using quillet::ComErrorFallbackText;
using quillet::ComErrorText;

// Pins the exact wording of ComErrorFallbackText in a table, and checks that ComErrorText prefers
// the system's message and uses that wording only when there is none.
struct FallbackCase {
  unsigned long hr;
  const char* want;
};

// Codes from 0x80040201 to 0x8004FFFF are shown as their distance from 0x80040200, so 0x80040300
// gives #256. The neighbours on both sides stay in hex.
TEST(ComErrorFallbackText, NamesAutomationCodesAndHexForTheRest) {
  const FallbackCase cases[] = {
      {0x80040200UL, "Unknown error 0x80040200"},  // automation code 0 is no code
      {0x80040201UL, "IDispatch error #1"},
      {0x80040300UL, "IDispatch error #256"},
      {0x8004FFFFUL, "IDispatch error #65023"},
      {0x800401FFUL, "Unknown error 0x800401FF"},
      {0x80050000UL, "Unknown error 0x80050000"},
      {0x00000001UL, "Unknown error 0x1"},
  };
  for (const FallbackCase& c : cases) {
    EXPECT_EQ(ComErrorFallbackText(static_cast<HRESULT>(c.hr)), c.want)
        << "for 0x" << std::hex << c.hr;
  }
}

TEST(ComErrorText, UsesTheSystemMessageWithoutItsLineBreak) {
  const std::string text = ComErrorText(E_OUTOFMEMORY);
  ASSERT_FALSE(text.empty());
  // Without this check, the fallback text, which has no line break, would pass the two checks
  // below.
  EXPECT_NE(text, ComErrorFallbackText(E_OUTOFMEMORY)) << "expected the system's message";
  EXPECT_NE(text.back(), '\n') << "[" << text << "]";
  EXPECT_NE(text.back(), '\r') << "[" << text << "]";
}

TEST(ComErrorText, FallsBackWhenTheSystemHasNoMessage) {
  EXPECT_EQ(ComErrorText(static_cast<HRESULT>(0x8004FF00UL)), "IDispatch error #64768");
}

}  // namespace
