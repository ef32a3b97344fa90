// CanadianFlow: one Canadian debit call from the host's request to the finished response.
#pragma once

#include <windows.h>

#include <string>

#include "core/sequence_counter.h"
#include "debit/canadian_transaction.h"
#include "exchange/cmd_response_record.h"
#include "exchange/exchange_driver.h"
#include "framework/wait_pump.h"
#include "pinpad/serial_port.h"

namespace quillet {

class XmlDocument;

// The PIN pad as the control reaches it. The product keeps the platform's opener and the link's
// own timings; tests see which thread opens the port and shorten the link's waits.
struct CanadianSeams {
  SerialPort::OpenFunction padOpen = &::CreateFileA;
  LinkTimings padTimings = {};
};

// What a Canadian debit call uses of the control: the exchange's view of it (the request holder,
// the servers, CancelRequested, the trace text, the timeouts), the control's sequence number,
// and the pad.
struct CanadianContext {
  ExchangeState exchange;
  SequenceCounter& canadianSequence;
  PinPadAccess pads;
  // A threaded call's: raised when the host has let the control go, so that no response of the
  // call will be heard. An approval nobody hears is reversed.
  const SharedFlag* unheard = nullptr;
};

// Every response a Canadian call gives the host carries the sequence number to send next, as
// SequenceNo in CmdResponse, and none of the reply's MAC or working keys, whichever element they
// stand in and however often.
//
// Finishes response in place: the MACValue, MACKey, PINKey and FIELDKey elements out, SequenceNo
// set to sequence. A text that is not a document is left as it is; one without a CmdResponse
// still loses the key elements. False when the text was left unchanged.
bool FinishCanadianResponse(std::string& response, SequenceCounter& sequence);
// Puts the card's track into CmdResponse as Track2; any failure leaves the text unchanged.
bool AddTrack2ToResponse(std::string& response, const std::string& track);

// One object per call, on the thread that runs the call (the control's, or a threaded request's
// worker). The control has made itself busy and stored the trace text; ending the busy period is
// the control's, after Run. Every PIN pad step makes its own PinPad; the server is reached with
// the synchronous exchange, on whichever thread this runs. When the object goes it overwrites
// what the request holder kept of the request (card track, PIN block, MAC) and the password.
class CanadianFlow {
 public:
  explicit CanadianFlow(const CanadianContext& context);
  CanadianFlow(const CanadianFlow&) = delete;
  CanadianFlow& operator=(const CanadianFlow&) = delete;
  ~CanadianFlow();

  // The whole call after the front: the request loaded and checked, CanadianSequence set from
  // it, the pad reset and its serial number matched to the merchant, then the pad reset, key
  // change, purchase or refund. dialog is the caller's processing dialog (shown when
  // processControl shows it, a window never made otherwise), which the customer's steps and the
  // exchange listen to.
  std::string Run(const std::string& xmlCommand, const std::string& password,
                  ProcessControl processControl, WaitPump& dialog);

  // PadReset: the pad reset, no serial number check.
  std::string RunPadReset(int comPort);
  // KeyChange: the request as the host sent it to the server, the reply's keys verified and
  // loaded by the pad. Never a receipt; the sequence number stays.
  std::string RunKeyChange(CanadianTransaction& transaction, XmlDocument& request,
                           XmlDocument& reply, const std::string& password,
                           ProcessControl processControl, WaitPump& dialog);
  // Sale and Return: card, PIN, the request completed and sent, the reply verified by the pad.
  // A request that went out without an outcome the pad verified, with a status that agrees with
  // the verified codes, is reversed at once.
  std::string RunCanadianPayment(CanadianTransaction& transaction, XmlDocument& request,
                                 XmlDocument& reply, const std::string& password,
                                 ProcessControl processControl, WaitPump& dialog);

  // The responses every outcome goes through, each finished (FinishCanadianResponse).
  std::string CanadianErrorResponse(ReturnCode code, const std::string& text);
  // With the receipt once a card was accepted.
  std::string CanadianErrorResponseWithReceipt(CanadianTransaction& transaction, ReturnCode code,
                                               const std::string& text);
  std::string CanadianReplyResponse(std::string response);
  std::string CanadianReplyResponseWithReceipt(CanadianTransaction& transaction,
                                               std::string response);
  // 3067 for a card that is not a Canadian debit card, with its track for the POS to use.
  std::string NotDebitCardResponse(const std::string& track);

 private:
  // The pad reset and the serial number against the merchant; on false failure is the response.
  bool CheckPad(CanadianTransaction& transaction, std::string& failure);
  // The reply to a purchase or refund, from its text on; report says whether the request went
  // out and whether replyText is the server's own.
  std::string ProcessPaymentReply(CanadianTransaction& transaction, XmlDocument& request,
                                  XmlDocument& reply, std::string& replyText,
                                  const ExchangeReport& report, const std::string& password,
                                  ProcessControl processControl);
  // A reply that cannot be taken as the outcome: turned into the control's error with text, its
  // approval elements out when removeApproval, the receipt reading as not completed, and the
  // purchase reversed when reverse.
  std::string RefuseUnprovenReply(CanadianTransaction& transaction, XmlDocument& request,
                                  XmlDocument& reply, std::string& replyText,
                                  const std::string& text, bool removeApproval, bool reverse,
                                  const std::string& password, ProcessControl processControl);
  // Whether an error document is only that: status "Error", no bank, ISO or authorisation code
  // and no success code.
  static bool ReadsAsAnError(const CanadianTransaction& transaction, XmlDocument& reply);
  // ReversalStatus in CmdResponse, once the call has sent (or tried to send) its reversal.
  void AddReversalStatus(XmlDocument& response);
  // The reply document turned into the control's error 3055 with text.
  bool MarkUnverified(XmlDocument& reply, const std::string& text, bool removeApproval);
  // Empties the bank, ISO and authorisation codes, so the receipt reads as not completed.
  static void ClearResultCodes(CanadianTransaction& transaction);
  // The request document and the password into the request holder for the exchange.
  bool StoreRequest(XmlDocument& request, const std::string& password);
  std::string Exchange(ProcessControl processControl, const std::string& password,
                       WaitPump& dialog, ExchangeReport* report = nullptr);
  // The reversal of the purchase or refund just sent, at most once a call; its reply is not
  // looked at. Nothing cancels it: it has its own cancel flag and a pump without a Cancel.
  void SendReversal(CanadianTransaction& transaction, XmlDocument& request,
                    const std::string& password, ProcessControl processControl);

  CanadianContext context_;
  // Empty until the call's one reversal is due; then what became of it.
  std::string reversalStatus_;
};

}  // namespace quillet
