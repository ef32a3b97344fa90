// CanadianTransaction: one Canadian debit call over CanadianFields: its request checks, PIN pad
// steps, reply fields and receipt.
#pragma once

#include <windows.h>

#include <string>

#include "core/canadian_fields.h"
#include "core/reply_codes.h"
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

// The step times, PinEntrySeconds, MerchantMatchesSerialNo and CheckRequestKind are
// core/canadian_fields.h's, ReplyCodesVerdict core/reply_codes.h's.

// One object per Canadian debit call, created before the request is loaded and destroyed with
// the call. CheckRequest reads the host's request into it; the PIN pad steps and the server's
// reply fill the rest, and the receipt is written from what it holds when the response is
// finished. Its fields, and the rules over them that need no platform (the card track, the PIN
// entry reply, the MAC blocks, WipeSecrets), are CanadianFields'; this class adds the request
// and reply documents, the pad and the receipt's PrintData. Its card and key fields are never
// written to a log, and the receipt shows no more of the card number than its last four digits.
// The card track, the PIN block, the MACs and the working keys are overwritten when the object
// goes (WipeSecrets).
class CanadianTransaction : public CanadianFields {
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

  // ---- what the steps read, without the pad ----

  // TakeCardTrack, TakePinEntryReply and the MAC blocks are CanadianFields'. Reads the server's reply fields into the object; the MAC, the three keys and ReversalQueNo
  // are taken out of the document as they are read. cmdStatus is "Error" unless the reply has a
  // CmdStatus. Always true.
  bool ExtractHostResponse(XmlDocument& reply);

  std::string GetErrorText() const { return errorText; }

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

}  // namespace quillet
