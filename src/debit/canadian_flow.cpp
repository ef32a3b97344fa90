// CanadianFlow: the steps of a Canadian debit call, the reversal, and its finished responses.
#include "debit/canadian_flow.h"

#include <algorithm>
#include <utility>

#include "core/wiped_text.h"
#include "debit/step_pad.h"
#include "pinpad/pin_pad.h"
#include "trace/trace.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

// The control's own texts for a reply it cannot take as an outcome although the pad raised no
// objection: nothing but the MAC vouches for a reply, and it covers the codes, not the status.
constexpr char kCodesDisagree[] = "Reply Status Does Not Match Its Response Codes.";
constexpr char kNoBankCode[] = "No Bank Response Code in the Reply.";
// An approval of a threaded call whose host let the control go: reversed, as nobody records it.
constexpr char kReleasedByHost[] = "Approval Reversed: the POS Let the Control Go.";

// The reply's MAC and working keys: for the pad only, never for the host.
constexpr const char* kKeyElements[] = {"MACValue", "MACKey", "PINKey", "FIELDKey"};
// What an approval carries that a reversed one must not show.
constexpr const char* kApprovalElements[] = {"AuthCode", "RefNo", "CaptureStatus",
                                             "BankRespCode", "ISORespCode"};
// The elements of a purchase that only the pad and the control fill in. Whatever the host sent
// of them would reach the server ahead of the pad's own values, so all of them go.
constexpr const char* kPadElements[] = {"Track2", "PINBlock", "MACValue", "Selection",
                                        "ReversalQueNo"};


// What the response says of the reversal sent in the call: its server answered it, it went out
// without an answer, or it never reached a server.
constexpr char kReversalAccepted[] = "Accepted";
constexpr char kReversalAnswered[] = "Answered";
constexpr char kReversalSent[] = "Sent";
constexpr char kReversalNotSent[] = "Not Sent";
// The longest wait for a reversal's answer: nothing can cancel it, and the POS waits for it.
constexpr int kReversalReplySeconds = 60;

bool HasSuccessCode(XmlDocument& reply) {
  std::string code;
  return reply.GetValue("VornReturnCode", code, false) && code == "000000";
}

void RemoveAll(XmlDocument& document, const char* name) { document.RemoveAllNodes(name); }

// What a POS reads the outcome from. The control reads the first of each; the reply must not
// hold a second that another reader could take instead.
constexpr const char* kOutcomeElements[] = {"CmdStatus",    "VornReturnCode", "BankRespCode",
                                            "ISORespCode",  "AuthCode",       "RefNo",
                                            "CaptureStatus"};

bool RepeatsAnOutcome(XmlDocument& reply) {
  for (const char* name : kOutcomeElements) {
    if (reply.CountElements(name) > 1) return true;
  }
  return false;
}

// Whether the document, written as the POS will get it, still says what the control read in it
// (the writer leaves out what is not an element or text, such as a CDATA section).
bool WrittenAsRead(XmlDocument& reply, const std::string& written) {
  XmlDocument check;
  if (!check.Load(written)) return false;
  for (const char* name : kOutcomeElements) {
    std::string read, kept;
    const bool wasThere = reply.GetValue(name, read, false);
    const bool isThere = check.GetValue(name, kept, false);
    if (wasThere != isThere || read != kept) return false;
  }
  return true;
}

// "Approved" in any letter case or with blanks around it: a POS may read it so, as an approval.
bool ClaimsApproval(const std::string& status) {
  std::string word;
  for (char c : status) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return word == "APPROVED";
}

// The bank code without the blanks around it.
std::string TrimmedCode(const std::string& code) {
  const size_t first = code.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return code.substr(first, code.find_last_not_of(" \t\r\n") - first + 1);
}

// The reversal's own answer: the server took it ("Approved" or "Success" with the success
// code), or said something else.
const char* ReversalAnswer(const std::string& replyText) {
  XmlDocument answer;
  std::string status;
  if (!answer.Load(replyText) || !answer.GetValue("CmdStatus", status, false) ||
      !HasSuccessCode(answer) || (status != "Approved" && status != "Success")) {
    return kReversalAnswered;
  }
  return kReversalAccepted;
}

bool HasElement(XmlDocument& document, const char* name) {
  std::string text;
  const bool found = document.GetValue(name, text, false);
  WipeText(text);
  return found;
}

void TrimLeadingSpace(std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  text.erase(0, first == std::string::npos ? text.size() : first);
}

// Replaces text with written, overwriting what text held first (it may have carried keys).
void Replace(std::string& text, std::string written) {
  WipeText(text);
  text = std::move(written);
}

}  // namespace

bool FinishCanadianResponse(std::string& response, SequenceCounter& sequence) {
  XmlDocument document;
  if (!document.Load(response)) return false;
  bool changed = false;
  for (const char* name : kKeyElements) {
    if (document.RemoveAllNodes(name) > 0) changed = true;
  }
  // What became of a reversal is the control's to say, never the server's.
  if (document.RemoveAllNodes("ReversalStatus") > 0) changed = true;
  // SetValue takes a SequenceNo out before it looks for the parent, so a document without a
  // CmdResponse is not asked: it keeps the server's number.
  if (HasElement(document, "CmdResponse") &&
      document.SetValue("CmdResponse", "SequenceNo", FormatSequenceNo(sequence))) {
    changed = true;
  }
  if (!changed) return false;
  std::string written;
  if (!document.GetXml(written)) return false;
  Replace(response, std::move(written));
  return true;
}

bool AddTrack2ToResponse(std::string& response, const std::string& track) {
  XmlDocument document;
  std::string written;
  if (!document.Load(response) || !document.SetValue("CmdResponse", "Track2", track) ||
      !document.GetXml(written)) {
    return false;
  }
  response = std::move(written);
  return true;
}

CanadianFlow::CanadianFlow(const CanadianContext& context) : context_(context) {}

CanadianFlow::~CanadianFlow() {
  // The request holder keeps the last request sent: with the card's track, PIN block and MAC.
  RequestInspector& inspector = context_.exchange.requestInspector;
  WipeText(inspector.xmlCommand);
  WipeText(inspector.flatRequest);
  WipeText(inspector.clientServerPassword);
}

// ---- the call ----

std::string CanadianFlow::Run(const std::string& xmlCommand, const std::string& password,
                              ProcessControl processControl, WaitPump& dialog) {
  CanadianTransaction transaction;
  XmlDocument request;
  XmlDocument reply;
  if (!request.Load(xmlCommand)) {
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, request.GetErrorText());
  }
  if (!transaction.CheckRequest(request)) {
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, transaction.GetErrorText());
  }
  QUILLET_TRACE("Canadian ", transaction.requestType, " ", transaction.tranCode, ", pad COM",
                transaction.comPort);
  // Taken even when the kind is refused next: the host sent it as the number to use.
  context_.canadianSequence = transaction.requestSeq;
  const std::string refusal = CheckRequestKind(transaction.requestType, transaction.tranCode);
  if (!refusal.empty()) return CanadianErrorResponse(ReturnCode::kRequestInvalid, refusal);
  if (transaction.tranCode == "PadReset") return RunPadReset(transaction.comPort);

  std::string failure;
  if (!CheckPad(transaction, failure)) return failure;
  if (transaction.tranCode == "KeyChange") {
    return RunKeyChange(transaction, request, reply, password, processControl, dialog);
  }
  if (transaction.tranCode == "Sale" || transaction.tranCode == "Return") {
    return RunCanadianPayment(transaction, request, reply, password, processControl, dialog);
  }
  return CanadianErrorResponse(ReturnCode::kRequestInvalid, kInvalidTranCodeText);
}

bool CanadianFlow::CheckPad(CanadianTransaction& transaction, std::string& failure) {
  StepPad pad(context_.pads);
  if (!pad.ResetPad(transaction.comPort) || !pad.GetSerialNo(transaction.comPort)) {
    failure = CanadianErrorResponse(ReturnCode::kPinPadError, pad.GetErrorText());
    return false;
  }
  if (!MerchantMatchesSerialNo(pad.replyData, transaction.merchantId)) {
    failure = CanadianErrorResponse(ReturnCode::kMerchantMismatch, std::string());
    return false;
  }
  return true;
}

std::string CanadianFlow::RunPadReset(int comPort) {
  StepPad pad(context_.pads);
  if (!pad.ResetPad(comPort)) {
    return CanadianErrorResponse(ReturnCode::kPinPadError, pad.GetErrorText());
  }
  return CanadianReplyResponse(
      SuccessRecord(ReturnCode::kSuccess, context_.exchange.userTraceData, "Reset Successful.")
          .BuildResponse());
}

std::string CanadianFlow::RunKeyChange(CanadianTransaction& transaction, XmlDocument& request,
                                       XmlDocument& reply, const std::string& password,
                                       ProcessControl processControl, WaitPump& dialog) {
  if (transaction.tranCode != "KeyChange") {
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, kInvalidTranCodeText);
  }
  // The request goes as the host sent it, less what the checks took out: no card, PIN or number.
  if (!StoreRequest(request, password)) {
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, request.GetErrorText());
  }
  std::string replyText = Exchange(processControl, password, dialog);
  if (!reply.Load(replyText)) {
    WipeText(replyText);
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, reply.GetErrorText());
  }
  transaction.ExtractHostResponse(reply);
  if (transaction.cmdStatus == "Error") return CanadianReplyResponse(std::move(replyText));
  // Only a successful key change has keys for the pad to check and load.
  if (transaction.cmdStatus == "Success" && !transaction.VerifyKeyChange(context_.pads)) {
    WipeText(replyText);
    return CanadianErrorResponse(ReturnCode::kPinPadError, transaction.GetErrorText());
  }
  std::string written;
  if (!reply.GetXml(written)) {
    WipeText(replyText);
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, reply.GetErrorText());
  }
  Replace(replyText, std::move(written));
  return CanadianReplyResponse(std::move(replyText));
}

std::string CanadianFlow::RunCanadianPayment(CanadianTransaction& transaction,
                                             XmlDocument& request, XmlDocument& reply,
                                             const std::string& password,
                                             ProcessControl processControl, WaitPump& dialog) {
  CancelFlag& cancel = context_.exchange.cancelRequested;
  RemoveAll(request, "TranType");
  if (!request.SetValue("Transaction", "TranType", "CanadianDebit")) {
    return CanadianErrorResponse(ReturnCode::kRequestInvalid, request.GetErrorText());
  }
  // A track the host sent is not the card the customer swipes now; nor is a PIN block, a MAC or
  // an account of its own the customer's.
  for (const char* name : kPadElements) RemoveAll(request, name);
  if (!transaction.SwipeCard(context_.pads, kSwipeSeconds, cancel, dialog)) {
    return CanadianErrorResponse(ReturnCode::kPinPadError, transaction.GetErrorText());
  }
  if (!transaction.debitCard) return NotDebitCardResponse(transaction.track2);

  // From here on the customer gets a receipt with every answer.
  transaction.cardRead = true;
  auto documentFailure = [&] {
    return CanadianErrorResponseWithReceipt(transaction, ReturnCode::kRequestInvalid,
                                            request.GetErrorText());
  };
  if (!request.AddNode("Transaction", "Track2", transaction.track2)) return documentFailure();
  if (!transaction.EnterPin(context_.pads, PinEntrySeconds(transaction.tipPrompt), cancel,
                            dialog)) {
    return CanadianErrorResponseWithReceipt(transaction, ReturnCode::kPinPadError,
                                            transaction.GetErrorText());
  }
  if (transaction.tipPrompt && !request.AddNode("Amount", "Gratuity", transaction.gratuity)) {
    return documentFailure();
  }
  if (!request.AddNode("Transaction", "Selection", transaction.account) ||
      !request.AddNode("Transaction", "PINBlock", transaction.pinBlock) ||
      !request.AddNode("Transaction", "MACValue", transaction.macValue)) {
    return documentFailure();
  }
  SequenceCounter next = SequenceCounter(transaction.requestSeq).Next();
  // SetValue replaces the first; a second the host sent would reach the server ahead of ours.
  RemoveAll(request, "SequenceNo");
  if (!request.SetValue("Transaction", "SequenceNo", FormatSequenceNo(next))) {
    return documentFailure();
  }
  if (!StoreRequest(request, password)) return documentFailure();

  ExchangeReport report;
  std::string replyText = Exchange(processControl, password, dialog, &report);
  std::string response = ProcessPaymentReply(transaction, request, reply, replyText, report,
                                             password, processControl);
  WipeText(replyText);
  return response;
}

std::string CanadianFlow::ProcessPaymentReply(CanadianTransaction& transaction,
                                              XmlDocument& request, XmlDocument& reply,
                                              std::string& replyText,
                                              const ExchangeReport& report,
                                              const std::string& password,
                                              ProcessControl processControl) {
  auto replyFailure = [&] {
    return CanadianErrorResponseWithReceipt(transaction, ReturnCode::kRequestInvalid,
                                            reply.GetErrorText());
  };
  // Once the request went out, the server may have approved it whatever came back: only an
  // outcome the pad verified is taken without a reversal.
  auto reverseIfSent = [&] {
    if (report.requestSent) SendReversal(transaction, request, password, processControl);
  };
  auto refuse = [&](const std::string& text, bool removeApproval, bool reverse) {
    return RefuseUnprovenReply(transaction, request, reply, replyText, text, removeApproval,
                               reverse, password, processControl);
  };
  if (!reply.Load(replyText)) {
    transaction.NotifyPadNoResult(context_.pads);
    reverseIfSent();
    return replyFailure();
  }
  transaction.ExtractHostResponse(reply);
  // The exchange's own error, the server's refusal of the login, or the server's error: there
  // is nothing for the pad to check, and nothing here proves that no money moved.
  if (!report.replyReturned || transaction.cmdStatus == "Error") {
    transaction.NotifyPadNoResult(context_.pads);
    reverseIfSent();
    // An error that carries codes or a success code contradicts itself; it goes to the POS as
    // the control's error, with nothing in it that reads as an approval.
    if (!ReadsAsAnError(transaction, reply) || RepeatsAnOutcome(reply)) {
      return refuse(kCodesDisagree, true, false);
    }
    ClearResultCodes(transaction);
    return CanadianReplyResponseWithReceipt(transaction, replyText);
  }
  TrimLeadingSpace(transaction.bankRespCode);
  // Without a bank code the pad has nothing to verify, and the status alone proves nothing.
  if (transaction.bankRespCode.empty()) {
    transaction.NotifyPadNoResult(context_.pads);
    return refuse(kNoBankCode, true, true);
  }
  context_.canadianSequence = transaction.replySeq;

  const bool approved = transaction.cmdStatus == "Approved";
  if (!transaction.VerifyHostResponse(context_.pads)) {
    // The pad's answer stands: a reply it cannot verify is an error, whatever the server said,
    // and its status cannot be trusted to say that no money moved.
    if (!approved && TrimmedCode(transaction.bankRespCode) == "899") {
      context_.canadianSequence = transaction.replySeq.Previous();
    }
    // Unverified codes that read as an approval go, whatever the status says.
    const bool codesDecline =
        ReplyCodesVerdict(transaction.bankRespCode, transaction.isoRespCode) ==
        CodesVerdict::kDeclined;
    return refuse(transaction.GetErrorText(), approved || !codesDecline, true);
  }
  // Verified: the codes are the server's own, and decide; the status must say what they say.
  const CodesVerdict verdict =
      ReplyCodesVerdict(transaction.bankRespCode, transaction.isoRespCode);
  // The server refused the number: the host sends the one before again.
  if (verdict == CodesVerdict::kDeclined && TrimmedCode(transaction.bankRespCode) == "899") {
    context_.canadianSequence = transaction.replySeq.Previous();
  }
  // An approval also carries the success code: a POS may go by that alone. A second status or
  // code is for whoever reads it: the reply says two things, and the outcome is unclear.
  // A decline must not read as an approval to a POS that compares without letter case.
  std::string written;
  const bool agrees =
      !RepeatsAnOutcome(reply) &&
      (approved ? verdict == CodesVerdict::kApproved && HasSuccessCode(reply)
                : verdict == CodesVerdict::kDeclined && !ClaimsApproval(transaction.cmdStatus));
  // Codes that say no money moved need no reversal, whatever the status says.
  if (!agrees) return refuse(kCodesDisagree, true, verdict != CodesVerdict::kDeclined);
  if (!reply.GetXml(written)) {
    SendReversal(transaction, request, password, processControl);
    return replyFailure();
  }
  if (!WrittenAsRead(reply, written)) {
    WipeText(written);
    return refuse(kCodesDisagree, true, verdict != CodesVerdict::kDeclined);
  }
  // The host let the control go: the POS will not record a sale it never hears of.
  if (approved && context_.unheard != nullptr && *context_.unheard) {
    WipeText(written);
    return refuse(kReleasedByHost, true, true);
  }
  Replace(replyText, std::move(written));
  return CanadianReplyResponseWithReceipt(transaction, replyText);
}

std::string CanadianFlow::RefuseUnprovenReply(CanadianTransaction& transaction,
                                              XmlDocument& request, XmlDocument& reply,
                                              std::string& replyText, const std::string& text,
                                              bool removeApproval, bool reverse,
                                              const std::string& password,
                                              ProcessControl processControl) {
  const bool marked = MarkUnverified(reply, text, removeApproval);
  std::string written;
  const bool writtenOk = marked && reply.GetXml(written);
  ClearResultCodes(transaction);
  if (reverse) SendReversal(transaction, request, password, processControl);
  if (!writtenOk) {
    return CanadianErrorResponseWithReceipt(transaction, ReturnCode::kRequestInvalid,
                                            reply.GetErrorText());
  }
  Replace(replyText, std::move(written));
  return CanadianReplyResponseWithReceipt(transaction, replyText);
}

bool CanadianFlow::ReadsAsAnError(const CanadianTransaction& transaction, XmlDocument& reply) {
  if (transaction.cmdStatus != "Error" || HasSuccessCode(reply)) return false;
  // Only a document the control can finish (sequence number, receipt) goes as it came.
  if (!HasElement(reply, "CmdResponse")) return false;
  for (const char* name : kApprovalElements) {
    if (HasElement(reply, name)) return false;
  }
  return true;
}

bool CanadianFlow::MarkUnverified(XmlDocument& reply, const std::string& text,
                                  bool removeApproval) {
  // SetValue replaces the first of a name; a second one would still speak for the server.
  for (const char* name : {"ResponseOrigin", "VornReturnCode", "TextResponse", "CmdStatus"}) {
    RemoveAll(reply, name);
  }
  if (!reply.SetValue("CmdResponse", "ResponseOrigin", "Client") ||
      !reply.SetValue("CmdResponse", "VornReturnCode", "003055") ||
      !reply.SetValue("CmdResponse", "TextResponse", text) ||
      !reply.SetValue("CmdResponse", "CmdStatus", "Error")) {
    return false;
  }
  if (removeApproval) {
    for (const char* name : kApprovalElements) RemoveAll(reply, name);
  }
  return true;
}

void CanadianFlow::ClearResultCodes(CanadianTransaction& transaction) {
  // The receipt then reads as not completed.
  transaction.bankRespCode.clear();
  transaction.isoRespCode.clear();
  transaction.authCode.clear();
}

void CanadianFlow::SendReversal(CanadianTransaction& transaction, XmlDocument& request,
                                const std::string& password, ProcessControl processControl) {
  ClearResultCodes(transaction);
  // One reversal a call: the request it reverses was sent once.
  if (!reversalStatus_.empty()) return;
  reversalStatus_ = kReversalNotSent;
  RemoveAll(request, "TranCode");
  request.SetValue("Transaction", "TranCode",
                   transaction.tranCode == "Sale" ? "ReverseSale" : "ReverseReturn");
  // Without a queue number from the server the reversal names the sale by its own fields.
  if (!transaction.reversalQueNo.empty()) {
    request.SetValue("Transaction", "ReversalQueNo", transaction.reversalQueNo);
  }
  if (!StoreRequest(request, password)) {
    QUILLET_TRACE("reversal due but not sent: the request could not be written");
    return;
  }
  QUILLET_TRACE("reversal due: sending ",
                transaction.tranCode == "Sale" ? "ReverseSale" : "ReverseReturn",
                transaction.reversalQueNo.empty() ? " without a ReversalQueNo"
                                                  : " with the server's ReversalQueNo");
  // Once due, the reversal goes out: no cancel of the sale's, pending or to come, may stop it,
  // nor the host letting the control go (nobody hears its answer, but the customer must not
  // stay charged). It gets a cancel flag nobody raises, a pump without a Cancel button and
  // time limits of its own; the dialog, if up, stays up without being listened to.
  context_.exchange.cancelRequested = false;
  CancelFlag nobodyCancels{false};
  const ExchangeState& sale = context_.exchange;
  // Its answer only tells the POS that it arrived, so it is not awaited as long as a sale's.
  ExchangeState state{sale.requestInspector, sale.serverList,     nobodyCancels,
                      sale.userTraceData,    sale.connectTimeout,
                      std::min(sale.responseTimeout, kReversalReplySeconds), sale.limits};
  state.abandoned = nullptr;
  WaitPump& plain = context_.pads.plain;
  ExchangeReport report;
  std::string answer = RunExchange(state, processControl, password, plain, plain, &report);
  reversalStatus_ = report.replyReturned ? ReversalAnswer(answer)
                    : report.requestSent ? kReversalSent
                                         : kReversalNotSent;
  QUILLET_TRACE("reversal: ", reversalStatus_, " (", ResponseCodeForTrace(answer), ")");
  WipeText(answer);
}

bool CanadianFlow::StoreRequest(XmlDocument& request, const std::string& password) {
  RequestInspector& inspector = context_.exchange.requestInspector;
  WipeText(inspector.xmlCommand);
  WipeText(inspector.flatRequest);
  inspector.Reset();
  inspector.clientServerPassword = password;
  return request.GetXml(inspector.xmlCommand);
}

std::string CanadianFlow::Exchange(ProcessControl processControl, const std::string& password,
                                   WaitPump& dialog, ExchangeReport* report) {
  std::string passwordCopy = password;
  std::string reply = RunExchange(context_.exchange, processControl, passwordCopy, dialog,
                                  context_.pads.plain, report);
  WipeText(passwordCopy);
  return reply;
}

// ---- responses ----

std::string CanadianFlow::CanadianErrorResponse(ReturnCode code, const std::string& text) {
  std::string response = CodedResponse(code, context_.exchange.userTraceData, text);
  FinishCanadianResponse(response, context_.canadianSequence);
  return response;
}

std::string CanadianFlow::CanadianErrorResponseWithReceipt(CanadianTransaction& transaction,
                                                           ReturnCode code,
                                                           const std::string& text) {
  const std::string plain = CodedResponse(code, context_.exchange.userTraceData, text);
  std::string response = plain;
  FinishCanadianResponse(response, context_.canadianSequence);
  XmlDocument document;
  if (!document.Load(response)) return plain;
  AddReversalStatus(document);
  if (transaction.cardRead) transaction.AddReceipt(document);
  if (!document.GetXml(response)) return plain;
  return response;
}

std::string CanadianFlow::CanadianReplyResponse(std::string response) {
  FinishCanadianResponse(response, context_.canadianSequence);
  return response;
}

std::string CanadianFlow::CanadianReplyResponseWithReceipt(CanadianTransaction& transaction,
                                                           std::string response) {
  FinishCanadianResponse(response, context_.canadianSequence);
  // Without a receipt the finished text goes out, never the reply as it came with its keys.
  XmlDocument document;
  if (!document.Load(response)) return response;
  AddReversalStatus(document);
  if (transaction.cardRead) transaction.AddReceipt(document);
  std::string written;
  if (!document.GetXml(written)) return response;
  Replace(response, std::move(written));
  return response;
}

void CanadianFlow::AddReversalStatus(XmlDocument& response) {
  // Only a document with a CmdResponse is asked: SetValue would drop an element it cannot put back.
  if (reversalStatus_.empty() || !HasElement(response, "CmdResponse")) return;
  response.SetValue("CmdResponse", "ReversalStatus", reversalStatus_);
}

std::string CanadianFlow::NotDebitCardResponse(const std::string& track) {
  std::string response =
      CodedResponse(ReturnCode::kNotCanadianDebit, context_.exchange.userTraceData);
  // The POS may take the card another way (as a credit card), so it gets the track.
  AddTrack2ToResponse(response, track);
  FinishCanadianResponse(response, context_.canadianSequence);
  return response;
}

}  // namespace quillet
