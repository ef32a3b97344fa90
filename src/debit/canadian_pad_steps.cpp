// CanadianTransaction: the PIN pad steps of a call (card, PIN, MACs, the reply's check) and what
// they read from the pad.
#include <cstdint>
#include <optional>

#include "core/amount_text.h"
#include "debit/canadian_transaction.h"
#include "debit/step_pad.h"
#include "pinpad/pin_pad.h"
#include "framework/wiped_text.h"
#include "trace/trace.h"

namespace quillet {
namespace {

// The last four digits of the card number a track starts with: all the trace may hear of it. The
// number is the track's leading digits, whatever separator ends it ("=", "D", or a track 1's
// format code before it); a track that does not start with one of card-number length shows none.
std::string LastFourOfTrack(const std::string& track) {
  size_t digits = 0;
  while (digits < track.size() && track[digits] >= '0' && track[digits] <= '9') ++digits;
  if (digits < 12) return "(not shown)";
  return track.substr(digits - 4, 4);
}

constexpr char kBadMagRead[] = "Bad Mag Card Read.";
constexpr char kTotalOutOfRange[] = "Total Amount Out of Range.";
constexpr char kDebitServiceCode[] = "120";

std::string LastCharacters(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}

// Cents of the purchase and the tip together, when both and their sum fit 32 bits.
std::optional<std::int32_t> TotalCents(const std::string& purchase, const std::string& gratuity) {
  const std::optional<std::int32_t> purchaseCents = ToCents(purchase);
  const std::optional<std::int32_t> tipCents = ToCents(gratuity);
  if (!purchaseCents || !tipCents) return std::nullopt;
  return NarrowCents(std::int64_t{*purchaseCents} + *tipCents);
}

}  // namespace

int PinEntrySeconds(bool tipPrompt) {
  return tipPrompt ? kPinEntryWithTipSeconds : kPinEntrySeconds;
}

bool MerchantMatchesSerialNo(const std::string& serialNo, const std::string& merchantId) {
  std::string expected = "70";
  expected += LastCharacters(serialNo, 10).substr(0, 6);
  return expected == merchantId;
}

bool CanadianTransaction::SwipeCard(const PinPadAccess& pads, int timeout,
                                    CancelFlag& cancelFlag, WaitPump& dialog) {
  languageFlag.assign(1, '0');
  StepPad pad(pads);
  for (int attempt = 1;; ++attempt) {
    if (pad.ReadCard(comPort, timeout, cancelFlag, dialog)) break;
    // Only a bad read is worth another swipe; a timeout or a cancel ends the step.
    const std::string text = pad.GetErrorText();
    if (text != kBadMagRead || attempt >= magRetries) return SetErrorText(text);
    QUILLET_TRACE("card read retry: attempt ", attempt + 1, " of ", magRetries);
  }
  TakeCardTrack(pad.replyData);
  // The card's kind and the last four digits of its number, never more of its track.
  QUILLET_TRACE("card read: ", debitCard ? "a debit card" : "not a debit card", ", number ending ",
                LastFourOfTrack(track2));
  return true;
}

void CanadianTransaction::TakeCardTrack(const std::string& track) {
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

bool CanadianTransaction::EnterPin(const PinPadAccess& pads, int timeout, CancelFlag& cancelFlag,
                                   WaitPump& dialog) {
  const std::string language = languageFlag == "1" ? "1" : "0";
  const std::string returnFlag = tranCode == "Sale" ? "0" : "1";
  // The request's amounts were checked to fit together; a tip typed on the pad comes later.
  const std::string amount = ToAmountText(TotalCents(purchase, gratuity).value_or(0));
  std::string macBlock = BuildRequestMacBlock("Checking");
  WipedOnExit wipeBlock(macBlock);

  StepPad pad(pads);
  if (!pad.RequestPinEntry(comPort, language, returnFlag, amount, macBlock, timeout, cancelFlag,
                           dialog, tipPrompt)) {
    if (pad.GetErrorText() == kCancelledText) cancelled = true;
    return SetErrorText(pad.GetErrorText());
  }
  // A tip that is not a number would be added as another amount ("-500" lowers the total).
  if (!TakePinEntryReply(pad.replyData)) return SetErrorText(kPinEntryFailedText);
  // A tip the pad reports that the control cannot add up would be charged as another amount.
  if (tipPrompt && !TotalCents(purchase, gratuity)) return SetErrorText(kTotalOutOfRange);
  // The pad MACed the block for chequing and the total before the tip it took.
  if (account == "Savings") return RecomputeMac(pads, "Savings");
  if (tipPrompt) return RecomputeMac(pads, "Checking");
  return true;
}

bool CanadianTransaction::TakePinEntryReply(const std::string& reply) {
  //   1       2..9   10..25      26..31   32..
  //   account MAC    PIN block   unused   tip in cents (after a tip prompt)
  std::string head = reply.substr(0, 25);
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

bool CanadianTransaction::RecomputeMac(const PinPadAccess& pads, const std::string& macAccount) {
  std::string macBlock = BuildRequestMacBlock(macAccount);
  WipedOnExit wipeBlock(macBlock);
  StepPad pad(pads);
  if (!pad.GetMacValue(comPort, macBlock)) return SetErrorText(pad.GetErrorText());
  WipeText(macValue);
  macValue = pad.replyData;
  return true;
}

bool CanadianTransaction::VerifyHostResponse(const PinPadAccess& pads) {
  std::string macBlock = ResponseMacBlock();
  WipedOnExit wipeBlock(macBlock);
  StepPad pad(pads);
  if (!pad.AnalyzeResponse(comPort, languageFlag, replyMacValue, fieldKey, pinKey, macKey,
                           isoRespCode, bankRespCode, macBlock)) {
    return SetErrorText(pad.GetErrorText());
  }
  return true;
}

bool CanadianTransaction::VerifyKeyChange(const PinPadAccess& pads) {
  std::string macBlock = KeyChangeMacBlock();
  WipedOnExit wipeBlock(macBlock);
  StepPad pad(pads);
  if (!pad.AnalyzeResponse(comPort, "0", replyMacValue, fieldKey, pinKey, macKey, "00", "007",
                           macBlock)) {
    return SetErrorText(pad.GetErrorText());
  }
  return true;
}

void CanadianTransaction::NotifyPadNoResult(const PinPadAccess& pads) {
  StepPad pad(pads);
  pad.SendCommandS09(comPort, languageFlag == "1" ? "1" : "0");
}

}  // namespace quillet
