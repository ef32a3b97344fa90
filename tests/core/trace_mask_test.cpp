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
      {";4761739001010010=2512120?", ";************0010=*******?"},
      {"%B4761739001010010^DOE/JANE Q^2512?", "%B************0010^**********^****?"},
      {"4761739001010010D2512120 done", "************0010D******* done"},
      // Not card numbers: too short, failing the check, or codes and times.
      {"123456789007", "123456789007"},
      {"4111111111111113", "4111111111111113"},  // no 13 to 19 of its digits pass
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

// A card number with a digit of other data beside it (a TLV tag's length, a check digit, the
// year of its expiry) makes a run of 14 to 19 digits that fails the check as a whole, though a
// window of it is the card; a run of 20 or more is judged window by window, and so must a
// shorter one be.
TEST(TraceMask, ACardNumberInsideAShortRunOfDigitsIsMasked) {
  struct Case {
    const char* text;
    const char* card;
  } cases[] = {
      {"tag 5A08" "4111111111111111" " read", "4111111111111111"},  // 18 digits
      {"1" "4111111111111111", "4111111111111111"},                  // 17
      {"4761739001010010" "1", "4761739001010010"},                  // 17
      {"4761739001010010" "25", "4761739001010010"},                 // 18
      {"9" "4222222222222" "99", "4222222222222"},                   // 16
  };
  for (const Case& c : cases) {
    const std::string written = MaskCardNumbers(c.text);
    const std::string card(c.card);
    EXPECT_EQ(written.find(card.substr(0, card.size() - 4)), std::string::npos)
        << "the card " << card << " shows whole in \"" << written << "\"";
  }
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
      {"CVV2", TraceMasking::kHide},         {"PIN", TraceMasking::kHide},
      {"EncryptedPIN", TraceMasking::kHide}, {"PINKeyValue", TraceMasking::kHide},
      {"WorkingKeys", TraceMasking::kHide},         {"CardNumber", TraceMasking::kLastFour},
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

// What follows a card number is a track's rest only as far as a track reaches: the mask stops
// there, so a text of many numbers each behind a separator is masked in time that grows with its
// length, not with its square (a reply traced at the full level waits for it).
TEST(TraceMask, ATracksRestEndsWhereATrackMust) {
  for (const char* separator : {"=", "^", "D"}) {
    const std::string text = std::string("4111111111111111") + separator + std::string(300, '7');
    const std::string masked = MaskCardNumbers(text);
    const size_t tail = masked.find_first_not_of('*', 17);
    ASSERT_NE(tail, std::string::npos) << separator << ": all of it masked: " << masked;
    EXPECT_GE(tail, 17u + 60) << separator << ": a track's rest left readable: " << masked;
    EXPECT_LE(tail, 17u + 110) << separator << ": masked past any track's length: " << masked;
    EXPECT_EQ(masked.substr(tail), text.substr(tail)) << separator;
  }
}

// A MAC or a PIN block is hidden under any element name of its kind, not only the ones that
// start with "MAC" or spell "PINBlock" in one word.
TEST(TraceMask, MacsAndPinBlocksUnderOtherNamesAreHidden) {
  for (const char* name : {"ResponseMAC", "RequestMac", "PIN_Block", "Pin-Block"}) {
    EXPECT_EQ(ClassifyTraceElement(name), TraceMasking::kHide)
        << "for " << name << ": got " << static_cast<int>(ClassifyTraceElement(name));
  }
}

}  // namespace
}  // namespace quillet
