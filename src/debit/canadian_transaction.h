// CanadianTransaction: one Canadian debit call's fields, checks, PIN pad steps and receipt lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/sequence_counter.h"
#include "framework/wait_pump.h"
#include "pinpad/serial_port.h"

namespace quillet {

class XmlDocument;

// How the debit steps reach the PIN pad: every step makes a PinPad of its own, which opens the
// port for its one command. plain pumps the waits that no operator can cancel; the product keeps
// the platform's opener and the link's own timings, tests shorten them.
struct PinPadAccess {
  WaitPump& plain;
  SerialPort::OpenFunction open = &::CreateFileA;
  LinkTimings timings = {};
};

// The customer's time for each step that waits on the customer, in seconds.
inline constexpr int kSwipeSeconds = 20;
inline constexpr int kPinEntrySeconds = 105;
inline constexpr int kPinEntryWithTipSeconds = 180;  // the tip is typed too

// The PIN entry's time: longer when the customer also types a tip.
int PinEntrySeconds(bool tipPrompt);

// Whether the pad's serial number belongs to the merchant: "70" and the first 6 of the serial
// number's last 10 characters (of all of it when shorter) must be the merchant id exactly.
bool MerchantMatchesSerialNo(const std::string& serialNo, const std::string& merchantId);

// One object per Canadian debit call, created before the request is loaded and destroyed with
// the call. CheckRequest reads the host's request into it; the PIN pad steps and the server's
// reply fill the rest, and the receipt is written from what it holds when the response is
// finished. Its card and key fields are never written to a log, and the receipt shows no more of
// the card number than its last four digits. The card track, the PIN block, the MACs and the
// working keys are overwritten when the object goes (WipeSecrets).
class CanadianTransaction {
 public:
  CanadianTransaction();
  CanadianTransaction(const CanadianTransaction&) = default;
  CanadianTransaction& operator=(const CanadianTransaction&) = default;
  virtual ~CanadianTransaction();

  // Reads and checks the request's own fields, in a fixed order, and stops at the first that is
  // missing or wrong with the reason in errorText. Takes ComPort and MagRetriesOnBadRead out of
  // the request (they are for the control only) and writes a tip amount back normalised as the
  // last child of Amount, or takes a "Prompt" tip out; a tip of either kind needs an Amount. The
  // caller answers every refusal with code 3050, among them an amount whose cents do not fit 32
  // bits, alone or as the sum of the purchase and the tip.
  bool CheckRequest(XmlDocument& request);

  // The receipt as PrintData, the last child of RStream, in the card's language, with the card
  // number masked; an earlier PrintData goes first. On false errorText holds the document's
  // reason.
  bool AddReceipt(XmlDocument& response);
  bool AddEnglishReceipt(XmlDocument& response);
  bool AddFrenchReceipt(XmlDocument& response);

  // ---- the PIN pad steps; on false errorText is the pad's text ----

  // Reads the card with a ReadCard of timeout seconds, again at once after "Bad Mag Card Read."
  // while magRetries attempts last. The track is then held and judged (TakeCardTrack).
  bool SwipeCard(const PinPadAccess& pads, int timeout, CancelFlag& cancelFlag, WaitPump& dialog);
  // The customer's account choice and PIN (and the tip, when prompted) over the MAC block for
  // chequing and the total known so far; the MAC is taken again when either was not the one the
  // pad MACed (RecomputeMac). A cancel on the pad or by the POS sets cancelled.
  bool EnterPin(const PinPadAccess& pads, int timeout, CancelFlag& cancelFlag, WaitPump& dialog);
  // macValue becomes the pad's MAC of BuildRequestMacBlock(account).
  bool RecomputeMac(const PinPadAccess& pads, const std::string& macAccount);
  // The pad checks the server's MAC over ResponseMacBlock and loads the reply's working keys.
  bool VerifyHostResponse(const PinPadAccess& pads);
  // The same for a key change, over KeyChangeMacBlock.
  bool VerifyKeyChange(const PinPadAccess& pads);
  // Tells the pad that no result came (S09, in the card's language); its outcome is not used.
  void NotifyPadNoResult(const PinPadAccess& pads);

  // ---- what the steps read and build, without the pad ----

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
  // Reads the server's reply fields into the object; the MAC, the three keys and ReversalQueNo
  // are taken out of the document as they are read. cmdStatus is "Error" unless the reply has a
  // CmdStatus. Always true.
  bool ExtractHostResponse(XmlDocument& reply);

  // Overwrites and empties the card track, the PIN block, the MACs and the keys.
  void WipeSecrets();

  std::string GetErrorText() const { return errorText; }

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

 private:
  // Stores the reason of a failure; yields false so that a failing step can return it.
  bool SetErrorText(std::string text);
  bool ReadIdentity(XmlDocument& request);
  bool ReadPurchase(XmlDocument& request);
  bool CheckSequenceNo(XmlDocument& request);
  void ReadMagRetries(XmlDocument& request);
  bool CheckCashBack(XmlDocument& request);
  bool ReadGratuity(XmlDocument& request);
  bool ReadTipPrompt(XmlDocument& request);
  bool ReadTipAmount(XmlDocument& request, const std::string& text);
  bool WriteReceipt(XmlDocument& response, bool french);
};

// What a reply's codes say of the money. The bank code is covered by the server's MAC; the
// status text is not, and is never taken for an outcome on its own.
enum class CodesVerdict {
  kApproved,  // a bank code of digits below 050, and an ISO code (if any) worded as approved
  kDeclined,  // a bank code of digits from 050 on, and an ISO code (if any) not worded approved
  kUnclear,   // anything else: no bank code, one that is not a number, or codes that disagree
};
// bankRespCode without its leading white space; isoRespCode as the reply gave it (empty when it
// gave none), worded as the receipt words it.
CodesVerdict ReplyCodesVerdict(const std::string& bankRespCode, const std::string& isoRespCode);

// The request kinds the control runs: "Transaction" with "Sale" or "Return", "Admin" with
// "PadReset" or "KeyChange". Returns the refusal's text, or an empty text for a kind that runs.
// The reversal codes are refused too: only the control itself sends them.
std::string CheckRequestKind(const std::string& requestType, const std::string& tranCode);

}  // namespace quillet
