// Tests of a Canadian debit call's fields and the rules over them: the card track, the PIN entry
// reply, the MAC blocks, the wiping of the secrets, the request kinds, the merchant check and the
// step times.
#include "core/canadian_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/canadian_fixtures.h"

namespace quillet {
namespace {

using testing::Sale;

// Two starting values are neither empty nor zero: languageFlag is the text "0" and magRetries is
// 1. The other fields checked here start at 0, false or empty.
TEST(CanadianFields, StartsWithTheInitialValues) {
  const CanadianFields t;
  EXPECT_EQ(t.requestSeq.Value(), 0);
  EXPECT_EQ(t.replySeq.Value(), 0);
  EXPECT_EQ(t.languageFlag, "0");
  EXPECT_EQ(t.comPort, 0);
  EXPECT_EQ(t.magRetries, 1);
  // The list holds pointers to the members, so each is compared in place. It is kept by hand: a
  // text field added to CanadianFields is covered only once its address stands here.
  for (const std::string* text :
       {&t.requestType, &t.errorText, &t.merchantIdField, &t.merchantId,   &t.tranCode,
        &t.tranType,    &t.purchase,  &t.gratuity,        &t.authorize,    &t.account,
        &t.rawTrack,    &t.track2,    &t.replyMacValue,   &t.macKey,       &t.pinKey,
        &t.fieldKey,    &t.tranDate,  &t.tranTime,        &t.bankRespCode, &t.isoRespCode,
        &t.authCode,    &t.cmdStatus, &t.reversalQueNo,   &t.textResponse, &t.accountKey,
        &t.macValue,    &t.pinBlock}) {
    EXPECT_EQ(*text, "") << "every other text starts empty";
  }
  EXPECT_FALSE(t.cardRead);
  EXPECT_FALSE(t.tipPrompt);
  EXPECT_FALSE(t.tipIncluded);
  EXPECT_FALSE(t.cancelled);
  EXPECT_FALSE(t.debitCard);
}

// The service code is the three characters after "=" and the four that follow it. In
// "=25121201234567890" that is 120, which makes a debit card; 101 does not. The first two rows
// differ only in the track's last digit, 0 against 2, and only the 2 sets the language flag to
// "1". The third row ends in 2 as well but keeps "0", because its card is no debit card. With
// seven characters from "=" on there is no whole service code, so the card is not taken as debit.
TEST(CanadianFields, CardTrackIsJudgedByItsServiceCode) {
  const struct {
    const char* track;
    const char* track2;
    bool debitCard;
    const char* languageFlag;
  } cases[] = {
      {";0123456789012345=25121201234567890?", "0123456789012345=25121201234567890", true, "0"},
      {";0123456789012345=25121201234567892?", "0123456789012345=25121201234567892", true, "1"},
      {";0123456789012345=25121011234567892?", "0123456789012345=25121011234567892", false, "0"},
      // Exactly eight characters from "=" on: the service code is the last three.
      {";0123=2512120?", "0123=2512120", true, "0"},
      {";0123=251212?", "0123=251212", false, "0"},
      {";0123456789012345?", "0123456789012345", false, "0"},
      {"", "", false, "0"},
  };
  for (const auto& c : cases) {
    CanadianFields t;
    t.TakeCardTrack(c.track);
    // rawTrack keeps the leading ";" and the closing "?", while track2 is the same text without
    // them.
    EXPECT_EQ(t.rawTrack, c.track) << "the track as the pad gave it";
    EXPECT_EQ(t.track2, c.track2) << c.track;
    EXPECT_EQ(t.debitCard, c.debitCard) << c.track;
    EXPECT_EQ(t.languageFlag, c.languageFlag) << c.track;
  }
}

// The account key is character 0, the MAC block takes 8 characters, the PIN block 16, and 6 more
// are skipped, so a tip starts at offset 31. It is read only when tipPrompt is set. "150" gives
// "1.50" and "05" gives ".05" with no leading zero. A single digit counts as no tip and is still
// usable, but a single "+" is refused, so a character that is no digit matters even when the text
// is too short for a tip.
TEST(CanadianFields, PinEntryReplyIsReadByPosition) {
  const std::string kHead = "12345678" "0123456789ABCDEF" "000000";  // MAC, PIN block, unused
  const struct {
    const char* name;
    std::string reply;
    bool tipPrompt;
    const char* account;
    const char* gratuity;  // "-" when the tip is not touched
    bool usable = true;    // false: a tip that is not a number, which the step refuses
  } cases[] = {
      {"Chequing", "A" + kHead, false, "Checking", "-"},
      {"AnyOtherKeyIsSavings", "B" + kHead, false, "Savings", "-"},
      {"LowerCaseIsSavings", "a" + kHead, false, "Savings", "-"},
      {"TipInCents", "A" + kHead + "150", true, "Checking", "1.50"},
      {"TwoDigitTip", "A" + kHead + "05", true, "Checking", ".05"},
      {"OneDigitTipIsNone", "A" + kHead + "5", true, "Checking", "0.00"},
      {"NoTipSent", "A" + kHead, true, "Checking", "0.00"},
      {"TipIgnoredWithoutPrompt", "A" + kHead + "150", false, "Checking", "-"},
      {"NegativeTip", "A" + kHead + "-500", true, "Checking", "0.00", false},
      {"TipWithAPoint", "A" + kHead + "1.50", true, "Checking", "0.00", false},
      {"TipWithASpace", "A" + kHead + "15 ", true, "Checking", "0.00", false},
      {"OneSignIsNoTip", "A" + kHead + "+", true, "Checking", "0.00", false},
  };
  for (const auto& c : cases) {
    CanadianFields t;
    t.tipPrompt = c.tipPrompt;
    t.gratuity.assign(1, '-');  // a tip the reply does not touch stays
    // A refused tip does not undo the rest: the account, the MAC block and the PIN block are
    // expected to be filled in those rows too, and the gratuity becomes "0.00".
    EXPECT_EQ(t.TakePinEntryReply(c.reply), c.usable) << c.name;
    EXPECT_EQ(t.accountKey, c.reply.substr(0, 1)) << c.name;
    EXPECT_EQ(t.account, c.account) << c.name;
    EXPECT_EQ(t.macValue, "12345678") << c.name;
    EXPECT_EQ(t.pinBlock, "0123456789ABCDEF") << c.name;
    EXPECT_EQ(t.gratuity, c.gratuity) << c.name;
  }
}

// A reply cut short anywhere is read as far as it goes: the fields are the parts of it that are
// there, never more than their width.
TEST(CanadianFields, PinEntryReplyCutShortKeepsWhatItHas) {
  // 34 characters in all: 1 + 8 + 16 + 6 + 3. The last cut is the whole reply, and the first is an
  // empty one.
  const std::string reply = "A" "12345678" "0123456789ABCDEF" "000000" "150";
  for (size_t cut = 0; cut <= reply.size(); ++cut) {
    CanadianFields t;
    t.tipPrompt = true;
    const std::string given = reply.substr(0, cut);
    EXPECT_TRUE(t.TakePinEntryReply(given)) << "cut at " << cut;
    EXPECT_EQ(t.accountKey, given.substr(0, 1)) << "cut at " << cut;
    EXPECT_LE(t.macValue.size(), 8u) << "cut at " << cut;
    EXPECT_LE(t.pinBlock.size(), 16u) << "cut at " << cut;
    // At 34 characters the tip is "150", at 33 it is "15" and reads as ".15", and at 32 the lone
    // "1" is no tip. Shorter replies have no tip text at all and give "0.00" as well.
    EXPECT_EQ(t.gratuity, cut == reply.size() ? "1.50" : cut == reply.size() - 1 ? ".15" : "0.00")
        << "cut at " << cut;
  }
}

// Asking for a tip adds 75 seconds to the PIN entry; the swipe has its own, shorter limit.
TEST(CanadianFields, PinEntryTakesLongerWithATip) {
  EXPECT_EQ(PinEntrySeconds(false), 105);
  EXPECT_EQ(PinEntrySeconds(true), 180);
  EXPECT_EQ(kSwipeSeconds, 20);
}

// The expected merchant id is "70" and then up to six characters of the serial number, with a
// leading "ABCD" or "QPAD" left out. "ABCD1234567890" thus gives "70123456". A short serial gives
// a short id, down to "70" alone for an empty one. The whole text must be equal, so anything after
// a matching start fails.
TEST(CanadianFields, MerchantMustMatchTheSerialNumber) {
  const struct {
    const char* serial;
    const char* merchant;
    bool matches;
  } cases[] = {
      {"ABCD1234567890", "70123456", true},  {"ABCD1234567890", "70123457", false},
      {"QPAD1234567890", "70123456", true},  {"1234567890", "70123456", true},
      {"12345", "7012345", true},            {"", "70", true},
      {"ABCD1234567890", "70123456=X", false},  // the flow compares the merchant id only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MerchantMatchesSerialNo(c.serial, c.merchant), c.matches)
        << c.serial << " / " << c.merchant;
  }
}

TEST(CanadianFields, RequestMacBlock) {
  // "9.00" and the merchant id, then 14 spaces. The twelve zeros fill the place where the reply's
  // block has its date and time, six characters each.
  const std::string head = "9.0070123456" + std::string(14, ' ') + std::string(12, '0') + "MO";
  const std::string track = ";0123456789012345=25121201234567890?";
  CanadianFields sale = Sale();
  // The parts after the head are "00" for a sale, six zeros, the total in cents, "1" for chequing
  // or "2" for savings, and the ten-digit group before the raw track. That group holds the next
  // sequence number in front of its final 0: 123 gives 124.
  EXPECT_EQ(sale.BuildRequestMacBlock("Checking"),
            head + "00" "000000" "1250" "1" "0010011240" + track);
  // 12.50 and 1.50 go in as the one amount 1400; the tip has no place of its own in the block.
  sale.gratuity = "1.50";
  EXPECT_EQ(sale.BuildRequestMacBlock("Savings"),
            head + "00" "000000" "1400" "2" "0010011240" + track)
      << "the total with the tip, and the account";
  EXPECT_EQ(sale.requestSeq.Value(), 123) << "the request's own number does not change";

  CanadianFields refund = Sale();
  refund.tranCode = "Return";
  // The sequence number has three digits and skips 0 when it wraps, so the group ends in "0010"
  // and not in "0000".
  refund.requestSeq = SequenceCounter(999);
  EXPECT_EQ(refund.BuildRequestMacBlock("Checking"),
            head + "04" "000000" "1250" "1" "0010010010" + track)
      << "after 999 comes 1";
}

TEST(CanadianFields, ReplyMacBlocks) {
  CanadianFields t = Sale();
  t.tranDate = "251224";
  t.tranTime = "143005";
  t.bankRespCode = "001";
  // Three different values, so that keys put in the wrong order show. Both blocks carry them as
  // macKey, fieldKey, pinKey.
  t.macKey = "MK";
  t.fieldKey = "FK";
  t.pinKey = "PK";
  t.replySeq = SequenceCounter(124);
  const std::string head = "9.0070123456" + std::string(14, ' ') + "251224" "143005";
  const struct {
    const char* authCode;
    // The field is eight characters wide whatever the code's length: a shorter code is padded with
    // spaces on the right, a longer one cut.
    const char* field;
  } codes[] = {{"123456", "123456  "}, {"", "        "}, {"123456789", "12345678"}};
  for (const auto& c : codes) {
    t.authCode = c.authCode;
    EXPECT_EQ(t.ResponseMacBlock(),
              head + "MO" "00" "000" "001" + c.field + "MK" "FK" "PK" "0010011240")
        << "auth code \"" << c.authCode << "\"";
  }
  // The key change block shares the head with the date and time and ends with the keys. It has no
  // authorisation code and no sequence number.
  EXPECT_EQ(t.KeyChangeMacBlock(), head + "LO96000" "007" "MK" "FK" "PK");
}

TEST(CanadianFields, WipeSecretsEmptiesTheCardAndKeyFields) {
  CanadianFields t = Sale();
  t.track2 = "0123456789012345=2512120";
  // Sale() fills only rawTrack of the eight fields checked below. The others need a value first,
  // or their being empty afterwards would prove nothing.
  t.macKey = t.pinKey = t.fieldKey = t.replyMacValue = t.macValue = t.pinBlock = "secret";
  t.WipeSecrets();
  for (const std::string* text : {&t.rawTrack, &t.track2, &t.macKey, &t.pinKey, &t.fieldKey,
                                  &t.replyMacValue, &t.macValue, &t.pinBlock}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_EQ(t.merchantId, "70123456") << "the rest stays";
}

// An empty message means the request is accepted. A code is valid only under its own type, so
// "PadReset" fails as a Transaction and "Sale" fails as an Admin request. Both texts are compared
// with their case. An unknown type is reported as such even when the code is one that another type
// accepts.
TEST(CheckRequestKind, AcceptsTheFourKindsTheControlRuns) {
  const struct {
    const char* requestType;
    const char* tranCode;
    const char* message;
  } cases[] = {{"Transaction", "Sale", ""},
               {"Transaction", "Return", ""},
               {"Admin", "PadReset", ""},
               {"Admin", "KeyChange", ""},
               {"Transaction", "ReverseSale", "Invalid Tran Code."},
               {"Transaction", "ReverseReturn", "Invalid Tran Code."},
               {"Transaction", "sale", "Invalid Tran Code."},
               {"Transaction", "PadReset", "Invalid Tran Code."},
               {"Admin", "Sale", "Invalid Tran Code."},
               {"Inquiry", "Sale", "Invalid TStream Type."},
               {"transaction", "Sale", "Invalid TStream Type."}};
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRequestKind(c.requestType, c.tranCode), c.message)
        << c.requestType << " with " << c.tranCode;
  }
}

}  // namespace
}  // namespace quillet
