// Tests of the amount texts: cents from a text, the text of cents, and the normalised form.
#include "core/amount_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quillet {
namespace {

constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();

// One table for both directions: a text's cents, and, when the text is the one the control
// writes, the text of those cents.
struct AmountCase {
  const char* text;
  std::int32_t cents;
  bool writtenSo;  // ToAmountText(cents) gives text back
};

TEST(AmountText, CentsAndTextsBothWays) {
  const AmountCase cases[] = {
      {"12", 12, false},           // no decimal point: a number of cents
      {"12.5", 1250, false},       // one decimal padded
      {"-3.456", -345, false},     // further decimals cut, not rounded
      {"5.00C", -500, false},      // a credit
      {"5.00c", 500, false},       // a lower-case "c" is no credit
      {"C", 0, false},             // a credit of nothing
      {"1.999", 199, false},       // cut, not rounded up to 200
      {"", 0, false},              // nothing is ".00"
      {" 1 2 . 3 ", 1230, false},  // spaces anywhere do not count
      {"+7.00", 700, false},       // a plus sign is dropped
      {"C-1.00", -100, false},     // both credit marks are one negative sign
      {"12ab", 12, false},         // the number ends at the first other character
      {"x5", 0, false},            // no digits
      {"1.2.3", 12, false},        // two decimals after the first point, then no point
      {"0.05", 5, true},
      {"12.50", 1250, true},
      {"0.00", 0, true},
      {"-0.05", -5, true},
      {"-12.50", -1250, true},
      {"21474836.47", kMost, true},
      {"-21474836.48", kLeast, true},
  };
  for (const AmountCase& c : cases) {
    EXPECT_EQ(ToCents(c.text), std::optional<std::int32_t>(c.cents))
        << "ToCents(\"" << c.text << "\")";
    if (c.writtenSo) {
      EXPECT_EQ(ToAmountText(c.cents), c.text) << "ToAmountText(" << c.cents << ")";
    }
  }
}

TEST(AmountText, NormalisedFormIsTheTextOfTheCents) {
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {{"12.5", "12.50"}, {"12", "0.12"},  {"", "0.00"},      {"prompt", "0.00"},
               {"1.5", "1.50"},   {"5C", "-0.05"}, {"007.1", "7.10"}, {"-0", "0.00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(NormaliseAmount(c.text), std::optional<std::string>(c.normalised))
        << "NormaliseAmount(\"" << c.text << "\")";
  }
}

// Cents that do not fit 32 bits have no text: a wrapped number would be another amount, such
// as 21474836.48 wrapping to a refund of the same size.
TEST(AmountText, CentsBeyondThirtyTwoBitsAreRefusedNotWrapped) {
  const char* cases[] = {"21474836.48", "-21474836.49", "4294967296", "99999999999999999999.99",
                         "42949673.06C"};
  for (const char* text : cases) {
    EXPECT_EQ(ToCents(text), std::nullopt) << "ToCents(\"" << text << "\")";
    EXPECT_EQ(NormaliseAmount(text), std::nullopt) << "NormaliseAmount(\"" << text << "\")";
  }
  EXPECT_EQ(ToCents("0000000000000000012.34"), std::optional<std::int32_t>(1234))
      << "leading zeros are no overflow";
}

// The one range check of cents: every 32-bit value passes as it is, one past either end does not.
TEST(NarrowCents, KeepsThirtyTwoBitsAndRefusesOnePastEitherEnd) {
  struct Case {
    std::int64_t cents;
    std::optional<std::int32_t> expected;
  } cases[] = {{0, 0},
               {-1, -1},
               {2147483647, 2147483647},
               {-2147483647 - 1, -2147483647 - 1},
               {2147483648, std::nullopt},
               {-2147483649, std::nullopt},
               {4294967296, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(NarrowCents(c.cents), c.expected) << "NarrowCents(" << c.cents << ")";
  }
}

// The purchase and the tip as one amount: the sum of what each gives, refused when either is
// refused or the sum leaves 32 bits, whichever way it does.
TEST(TotalCents, AddsThePurchaseAndTheTipWithoutAWrap) {
  const struct {
    const char* purchase;
    const char* gratuity;
    std::optional<std::int32_t> total;
  } cases[] = {{"12.50", "1.50", 1400},
               {"12.50", "", 1250},  // no tip
               {"", "", 0},          // no purchase in the request
               {"12.50", "1.50C", 1100},
               {"21474836.46", "0.01", kMost},
               {"21474836.47", "0.01", std::nullopt},
               {"-21474836.48", "0.00", kLeast},
               {"-21474836.48", "-0.01", std::nullopt},
               {"21474836.47", "-21474836.48", -1},
               {"21474836.48", "0.00", std::nullopt},  // the purchase itself does not fit
               {"0.00", "99999999999.99", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(TotalCents(c.purchase, c.gratuity), c.total)
        << "\"" << c.purchase << "\" + \"" << c.gratuity << "\"";
  }
  // The tip the request check writes back is read as the cents it was written from.
  for (std::int32_t tip : {kMost, kLeast, -1, 0, 150}) {
    EXPECT_EQ(TotalCents("", ToAmountText(tip)), tip) << tip;
  }
}

TEST(AmountOutOfRangeText, NamesTheElement) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"Purchase", "Purchase Amount Out of Range."},
               {"Gratuity", "Gratuity Amount Out of Range."},
               {"Total", "Total Amount Out of Range."}};
  for (const auto& c : cases) EXPECT_EQ(AmountOutOfRangeText(c.name), c.text);
}

TEST(LeadingInteger, ReadsTheNumberAtTheStart) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {{"5", 5},
               {"12ab", 12},
               {"", 0},
               {"x", 0},
               {"-7", -7},
               {"+3", 3},
               {" 4", 4},
               {"2147483647", kMost},
               {"-2147483648", kLeast},
               {"2147483648", std::nullopt},
               {"4294967297", std::nullopt},
               {"-2147483649", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingInteger(c.text), c.value) << "LeadingInteger(\"" << c.text << "\")";
  }
}

}  // namespace
}  // namespace quillet
