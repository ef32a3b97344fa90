// The trace's masks: card numbers found by the Luhn check, and secret elements by their names.
#include "core/trace_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(TraceMask, CardNumbersThatPassTheLuhnCheckKeepTheirLastFour) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"4111111111111111", "************1111"},
      {"card 4111 1111 1111 1111 read", "card **** **** **** 1111 read"},
      {"4111-1111-1111-1111", "****-****-****-1111"},
      {"4222222222222", "*********2222"},               // 13 digits
      {"6011000990139420007", "***************0007"},   // 19 digits
      {";4761739001010010=2512120?", ";************0010=2512120?"},
      // Not card numbers: too short, failing the check, or codes and times.
      {"123456789007", "123456789007"},
      {"4111111111111112", "4111111111111112"},
      {"000000 Approved in 12 ms", "000000 Approved in 12 ms"},
      {"SequenceNo 0010010070, 2027-01-02 10:56:27.123",
       "SequenceNo 0010010070, 2027-01-02 10:56:27.123"},
      {"4111  1111 1111 1111", "4111  1111 1111 1111"},  // two spaces end a run
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCardNumbers(c.text), c.written) << "for " << c.text;
  }
  // A run longer than any card number is judged window by window: the card inside it goes.
  const std::string longer = MaskCardNumbers("ref 12345" "4111111111111111" "99");
  EXPECT_EQ(longer.find("411111111111"), std::string::npos) << longer;
}

TEST(TraceMask, SecretElementsAreHiddenAndCardNumbersShortened) {
  struct Case {
    const char* name;
    TraceMasking masking;
  } cases[] = {
      {"Track2", TraceMasking::kHide},       {"Track1", TraceMasking::kHide},
      {"PINBlock", TraceMasking::kHide},     {"MACValue", TraceMasking::kHide},
      {"MACKey", TraceMasking::kHide},       {"PINKey", TraceMasking::kHide},
      {"FIELDKey", TraceMasking::kHide},     {"ClientServerPassword", TraceMasking::kHide},
      {"SharedPassphrase", TraceMasking::kHide}, {"pos:track2", TraceMasking::kHide},
      {"CVV2", TraceMasking::kHide},         {"CardNumber", TraceMasking::kLastFour},
      {"PAN", TraceMasking::kLastFour},      {"AccountNumber", TraceMasking::kLastFour},
      {"MerchantID", TraceMasking::kKeep},   {"Amount", TraceMasking::kKeep},
      {"TranCode", TraceMasking::kKeep},     {"SequenceNo", TraceMasking::kKeep},
      {"ReversalQueNo", TraceMasking::kKeep}, {"Company", TraceMasking::kKeep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyTraceElement(c.name), c.masking) << "for " << c.name;
  }
  EXPECT_EQ(MaskAllButLastFour("0123456789012345"), "************2345");
  EXPECT_EQ(MaskAllButLastFour("12"), "12");
}

TEST(TraceMask, LuhnAcceptsOnlyDigitStringsWhoseCheckHolds) {
  struct Case {
    const char* digits;
    bool passes;
  } cases[] = {{"4111111111111111", true}, {"4111111111111112", false}, {"0", true},
               {"", false}, {"4111 1111", false}, {"79927398713", true}, {"7992739871x", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PassesLuhn(c.digits), c.passes) << "for \"" << c.digits << "\"";
  }
}

}  // namespace
}  // namespace quillet
