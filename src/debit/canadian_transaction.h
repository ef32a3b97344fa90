// CanadianTransaction: one Canadian debit call's request fields, checks and receipt lines.
#pragma once

#include <cstdint>
#include <string>

#include "debit/sequence_counter.h"

namespace quillet {

class XmlDocument;

// One object per Canadian debit call, created before the request is loaded and destroyed with
// the call. CheckRequest reads the host's request into it; the PIN pad steps and the server's
// reply fill the rest, and the receipt is written from what it holds when the response is
// finished. Its card and key fields are never written to a log, and the receipt shows no more of
// the card number than its last four digits.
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

// The request kinds the control runs: "Transaction" with "Sale" or "Return", "Admin" with
// "PadReset" or "KeyChange". Returns the refusal's text, or an empty text for a kind that runs.
// The reversal codes are refused too: only the control itself sends them.
std::string CheckRequestKind(const std::string& requestType, const std::string& tranCode);

}  // namespace quillet
