// CanadianTransaction: the PIN pad steps of a call (card, PIN, MACs, the reply's check); what they
// read from the pad is taken by CanadianFields.
#include "core/amount_text.h"
#include "core/wiped_text.h"
#include "debit/canadian_transaction.h"
#include "debit/step_pad.h"
#include "pinpad/pin_pad.h"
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

}  // namespace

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
  if (tipPrompt && !TotalCents(purchase, gratuity)) {
    return SetErrorText(AmountOutOfRangeText("Total"));
  }
  // The pad MACed the block for chequing and the total before the tip it took.
  if (account == "Savings") return RecomputeMac(pads, "Savings");
  if (tipPrompt) return RecomputeMac(pads, "Checking");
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
