// CanadianFields: one Canadian debit call's fields and the rules over them that need no platform:
// the card track and the PIN entry reply read, the MAC blocks built, the secrets wiped; with the
// request kinds, the merchant's pad and the customer's time for each step.
#pragma once

#include <cstdint>
#include <string>

#include "core/sequence_counter.h"

namespace quillet {

// The customer's time for each step that waits on the customer, in seconds.
inline constexpr int kSwipeSeconds = 20;
inline constexpr int kPinEntrySeconds = 105;
inline constexpr int kPinEntryWithTipSeconds = 180;  // the tip is typed too

// The PIN entry's time: longer when the customer also types a tip.
int PinEntrySeconds(bool tipPrompt);

// Whether the pad's serial number belongs to the merchant: "70" and the first 6 of the serial
// number's last 10 characters (of all of it when shorter) must be the merchant id exactly.
bool MerchantMatchesSerialNo(const std::string& serialNo, const std::string& merchantId);

// The refusal of a tran code the control does not run, whoever finds it.
inline constexpr char kInvalidTranCodeText[] = "Invalid Tran Code.";

// The request kinds the control runs: "Transaction" with "Sale" or "Return", "Admin" with
// "PadReset" or "KeyChange". Returns the refusal's text, or an empty text for a kind that runs.
// The reversal codes are refused too: only the control itself sends them.
std::string CheckRequestKind(const std::string& requestType, const std::string& tranCode);

// What a Canadian debit call holds from the host's request, the PIN pad and the server's reply.
// Its card and key fields are never written to a log; the card track, the PIN block, the MACs
// and the working keys are overwritten when the object goes (WipeSecrets).
struct CanadianFields {
  CanadianFields() = default;
  CanadianFields(const CanadianFields&) = default;
  CanadianFields& operator=(const CanadianFields&) = default;
  ~CanadianFields() { WipeSecrets(); }

  // rawTrack as the pad gave it, track2 without its ";" and "?" sentinels; a service code of
  // "120" (the three characters after the four that follow the first "=") makes a debit card,
  // whose track ending in "2" asks for French.
  void TakeCardTrack(const std::string& track);
  // The PIN entry reply: account key (1), MAC (8), PIN block (16), unused (6), and after a tip
  // prompt the tip in cents from the 32nd character on. False for a tip that is not all digits.
  bool TakePinEntryReply(const std::string& reply);
  // The text the pad MACs for the request, for the account "Checking" or "Savings":
  //   "9.00" | merchantId | 14 spaces | 12 "0" | "MO" | "00" sale, "04" refund | "000" | "000" |
  //   total cents (purchase + gratuity) | "1" chequing, "2" savings | next SequenceNo | rawTrack
  std::string BuildRequestMacBlock(const std::string& macAccount) const;
  // The text the server MACed in its reply to a purchase or refund:
  //   "9.00" | merchantId | 14 spaces | tranDate | tranTime | "MO" | "00" sale, "04" refund |
  //   "000" | bankRespCode | authCode in 8 (padded or cut) | macKey | fieldKey | pinKey | replySeq
  std::string ResponseMacBlock() const;
  // The text the server MACed in its reply to a key change:
  //   "9.00" | merchantId | 14 spaces | tranDate | tranTime | "LO96000" | "007" | macKey |
  //   fieldKey | pinKey
  std::string KeyChangeMacBlock() const;

  // Overwrites and empties the card track, the PIN block, the MACs and the keys.
  void WipeSecrets();

  SequenceCounter requestSeq{0};  // the number of the request's SequenceNo
  SequenceCounter replySeq{0};    // the number of the server reply's SequenceNo
  std::string requestType;        // the name of TStream's first child
  std::string errorText;          // the last failure of any step of the call
  std::string merchantIdField;    // the whole MerchantID text
  std::string merchantId;         // MerchantID before its first "="
  std::string tranCode;
  std::string tranType;   // as received; never used
  std::string purchase;   // normalised Purchase; later the reply's
  std::string gratuity;   // normalised or entered tip; later the reply's
  std::string authorize;  // the reply's Authorize
  std::string account;    // "Checking" or "Savings", as chosen on the pad
  std::string rawTrack;   // the card track as the pad gave it
  std::string track2;     // rawTrack without its ";" and "?"
  std::string replyMacValue;
  std::string macKey;
  std::string pinKey;
  std::string fieldKey;
  std::string tranDate;  // the reply's, year month day
  std::string tranTime;  // the reply's, hours minutes seconds
  std::string bankRespCode;
  std::string isoRespCode;
  std::string authCode;
  std::string cmdStatus;
  std::string reversalQueNo;
  std::string languageFlag = "0";  // "1" when the card asks for French
  std::string textResponse;
  std::string accountKey;  // the first character of the PIN entry's reply
  std::string macValue;    // the MAC sent with the request
  std::string pinBlock;    // the encrypted PIN block from the pad
  std::int32_t comPort = 0;
  std::int32_t magRetries = 1;  // card read attempts
  bool cardRead = false;        // a debit card was accepted: error responses carry a receipt
  bool tipPrompt = false;       // the customer enters the tip on the pad
  bool tipIncluded = false;     // the request had a Gratuity
  bool cancelled = false;       // PIN entry ended by the CANCEL key or by the POS
  bool debitCard = false;       // the card's service code is that of a debit card
};

}  // namespace quillet
