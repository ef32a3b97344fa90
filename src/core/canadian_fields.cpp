// CanadianFields: the card track and PIN entry reply read, the MAC blocks, the secrets wiped, and
// the request kind, merchant and step time rules.
#include "core/canadian_fields.h"

#include <cstdint>

#include "core/amount_text.h"
#include "core/wiped_text.h"

namespace quillet {
namespace {

constexpr char kInvalidType[] = "Invalid TStream Type.";
constexpr char kDebitServiceCode[] = "120";

constexpr char kBlockVersion[] = "9.00";
constexpr size_t kMerchantPadding = 14;
constexpr size_t kAuthCodeWidth = 8;

std::string LastCharacters(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}

// What every MAC block starts with: the version, the merchant and its padding.
std::string BlockHead(const std::string& merchantId) {
  return kBlockVersion + merchantId + std::string(kMerchantPadding, ' ');
}

std::string TranCodeField(const std::string& tranCode) { return tranCode == "Sale" ? "00" : "04"; }

// The text of a copy of the counter, which itself does not change.
std::string SequenceText(SequenceCounter counter) { return FormatSequenceNo(counter); }

}  // namespace

int PinEntrySeconds(bool tipPrompt) {
  return tipPrompt ? kPinEntryWithTipSeconds : kPinEntrySeconds;
}

bool MerchantMatchesSerialNo(const std::string& serialNo, const std::string& merchantId) {
  std::string expected = "70";
  expected += LastCharacters(serialNo, 10).substr(0, 6);
  return expected == merchantId;
}

std::string CheckRequestKind(const std::string& requestType, const std::string& tranCode) {
  if (requestType == "Transaction") {
    return tranCode == "Sale" || tranCode == "Return" ? "" : kInvalidTranCodeText;
  }
  if (requestType == "Admin") {
    return tranCode == "PadReset" || tranCode == "KeyChange" ? "" : kInvalidTranCodeText;
  }
  return kInvalidType;
}

void CanadianFields::WipeSecrets() {
  for (std::string* secret : {&rawTrack, &track2, &replyMacValue, &macKey, &pinKey, &fieldKey,
                              &macValue, &pinBlock}) {
    WipeText(*secret);
  }
}

void CanadianFields::TakeCardTrack(const std::string& track) {
  WipeText(rawTrack);
  WipeText(track2);
  rawTrack = track;
  for (char c : rawTrack) {
    if (c != ';' && c != '?') AppendWiped(track2, c);
  }
  //   PAN "=" YYMM SSS ...   the service code SSS follows the expiry date
  const size_t equals = track2.find('=');
  if (equals == std::string::npos || track2.size() < equals + 8) return;
  if (track2.compare(equals + 5, 3, kDebitServiceCode) != 0) return;
  debitCard = true;
  languageFlag.assign(1, track2.back() == '2' ? '1' : '0');
}

bool CanadianFields::TakePinEntryReply(const std::string& reply) {
  //   1       2..9   10..25      26..31   32..
  //   account MAC    PIN block   unused   tip in cents (after a tip prompt)
  std::string head = reply.substr(0, 25);
  // The head holds the MAC and the PIN block: wiped on every way out.
  WipedOnExit wipeHead(head);
  accountKey = head.substr(0, 1);
  account = accountKey == "A" ? "Checking" : "Savings";
  WipeText(macValue);
  macValue = LastCharacters(head.substr(0, 9), 8);
  WipeText(pinBlock);
  pinBlock = LastCharacters(head, 16);
  if (!tipPrompt) return true;
  gratuity = "0.00";
  if (reply.size() <= 31) return true;
  const std::string tip = reply.substr(31);
  if (tip.find_first_not_of("0123456789") != std::string::npos) return false;
  if (tip.size() < 2) return true;
  const size_t cents = tip.size() - 2;
  gratuity = tip.substr(0, cents) + "." + tip.substr(cents);
  return true;
}

std::string CanadianFields::BuildRequestMacBlock(const std::string& macAccount) const {
  // The request's checks, and the PIN step's for a tip typed on the pad, made the sum fit.
  const std::int32_t total = TotalCents(purchase, gratuity).value_or(0);
  // The block holds the card's track: it is wiped as it outgrows a buffer.
  std::string block = BlockHead(merchantId);
  AppendWiped(block, std::string(12, '0'));
  AppendWiped(block, "MO");
  AppendWiped(block, TranCodeField(tranCode));
  AppendWiped(block, "000000");
  AppendWiped(block, std::to_string(total));
  AppendWiped(block, macAccount == "Savings" ? "2" : "1");
  AppendWiped(block, SequenceText(SequenceCounter(requestSeq).Next()));
  AppendWiped(block, rawTrack);
  return block;
}

std::string CanadianFields::ResponseMacBlock() const {
  std::string authField = authCode.substr(0, kAuthCodeWidth);
  authField.resize(kAuthCodeWidth, ' ');
  // The block holds the working keys: it is wiped as it outgrows a buffer.
  std::string block = BlockHead(merchantId);
  AppendWiped(block, tranDate + tranTime);
  AppendWiped(block, "MO");
  AppendWiped(block, TranCodeField(tranCode));
  AppendWiped(block, "000");
  AppendWiped(block, bankRespCode);
  AppendWiped(block, authField);
  for (const std::string* key : {&macKey, &fieldKey, &pinKey}) AppendWiped(block, *key);
  AppendWiped(block, SequenceText(replySeq));
  return block;
}

std::string CanadianFields::KeyChangeMacBlock() const {
  std::string block = BlockHead(merchantId);
  AppendWiped(block, tranDate + tranTime + "LO96000" + "007");
  for (const std::string* key : {&macKey, &fieldKey, &pinKey}) AppendWiped(block, *key);
  return block;
}

}  // namespace quillet
