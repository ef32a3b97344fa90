// PinPad: the common procedure of every command, the command table and the status table.
#include "pinpad/pin_pad.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/pad_packet.h"
#include "core/pad_status.h"
#include "core/wiped_text.h"
#include "trace/trace.h"

namespace quillet {

struct PinPad::Command {
  const char* code;
  bool ackOnly;                // the pad only acknowledges; no reply packet follows
  DWORD ackTimeoutMs;
  bool abortOnCancel;          // a raised cancel flag sends the pad the abort packet
  const char* unsuccessfulText;  // replaces the status-01 text; null: the table's own
};

namespace {

using Command = PinPad::Command;

// Every command the control sends. Bodies are built beside each operation below.
//
//   code  link         ACK wait  reply timeout        own text for status 01
//   S01   ACK only     1000 ms   -                    -
//   S09   ACK only     1000 ms   -                    -
//   S95   exchange     1000 ms   1000 ms              Unsuccessful Obtaining SerialNo ...
//   S66   exchange     1000 ms   2000 ms              Unsuccessful Obtaining MAC Value ...
//   S71   exchange     1000 ms   1000 ms              Unsuccessful from PinPad on Response ...
//   S20   exchange     1000 ms   timeout s, abort     Bad Mag Card Read.
//   S70   exchange     1000 ms   timeout s            Unsuccessful from PinPad on Pin Entry ...
constexpr Command kResetPad = {"S01", true, 1000, false, nullptr};
constexpr Command kCommandS09 = {"S09", true, 1000, false, nullptr};
constexpr Command kGetSerialNo = {"S95", false, 1000, false,
                                  "Unsuccessful Obtaining SerialNo From PinPad."};
constexpr Command kGetMacValue = {"S66", false, 1000, false,
                                  "Unsuccessful Obtaining MAC Value From PinPad."};
// "Ananlysis" is the text integrators already match on; it stays as it has always read.
constexpr Command kAnalyzeResponse = {"S71", false, 1000, false,
                                      "Unsuccessful from PinPad on Response Ananlysis."};
constexpr Command kReadCard = {"S20", false, 1000, true, "Bad Mag Card Read."};
constexpr Command kRequestPinEntry = {"S70", false, 1000, false, kPinEntryFailedText};

constexpr DWORD kSerialNoReplyMs = 1000;
constexpr DWORD kMacReplyMs = 2000;
constexpr DWORD kAnalyzeReplyMs = 1000;

const char* LinkFailureText(LinkResult result) {
  switch (result) {
    case LinkResult::kRefused:
      return "NAK Error from PinPad.";
    case LinkResult::kNoAnswer:
      return "NO Response from PinPad.";
    case LinkResult::kTimeout:
      return "Timeout Waiting for PinPad.";
    default:
      return kPadPacketErrorText;
  }
}

// The customer's time in whole seconds as the link's reply timeout. Nothing below 0 s, and
// nothing beyond what the tick counter can measure.
DWORD SecondsToMs(int seconds) {
  const int64_t ms = static_cast<int64_t>(std::max(seconds, 0)) * 1000;
  return static_cast<DWORD>(std::min<int64_t>(ms, MAXDWORD));
}

// The flag of the commands no one can cancel: never raised, so one serves every such command on
// every thread, and no command makes and closes an event of its own for it.
CancelFlag& NobodyCancels() {
  static CancelFlag flag{false};
  return flag;
}

}  // namespace

PinPad::PinPad(WaitPump& plain, SerialPort::OpenFunction open) : plain_(plain), open_(open) {}

PinPad::~PinPad() { WipeText(replyData); }

bool PinPad::Fail(const char* text) {
  errorText = text;
  return false;
}

bool PinPad::Run(int comPort, const Command& command, const std::string& body,
                 DWORD replyTimeoutMs, CancelFlag& cancelFlag, WaitPump& dialog,
                 bool timeoutInRange) {
  if (!TraceOn()) {
    return RunCommand(comPort, command, body, replyTimeoutMs, cancelFlag, dialog, timeoutInRange);
  }
  // The command's code, its outcome and the pad's status: never its body or its reply, which
  // carry tracks, PIN blocks, MACs and keys.
  const DWORD start = GetTickCount();
  replyStatus_.clear();
  const bool ok =
      RunCommand(comPort, command, body, replyTimeoutMs, cancelFlag, dialog, timeoutInRange);
  const DWORD took = GetTickCount() - start;
  const std::string status = replyStatus_.empty() ? std::string() : ", pad status " + replyStatus_;
  if (ok) {
    QUILLET_TRACE("pad COM", comPort, " ", command.code, ": done", status, " in ", took, " ms");
  } else {
    QUILLET_TRACE("pad COM", comPort, " ", command.code, ": failed", status, " in ", took,
                  " ms: ", errorText);
  }
  return ok;
}

bool PinPad::RunCommand(int comPort, const Command& command, const std::string& body,
                        DWORD replyTimeoutMs, CancelFlag& cancelFlag, WaitPump& dialog,
                        bool timeoutInRange) {
  WipeText(replyData);
  SerialPort port(open_);
  port.SetTimings(timings_);
  if (comPort < 1 || comPort > 255) return Fail("Com Port Out of Range(1-255).");
  if (!port.Open(comPort, 9600, 'N', '8', '1')) return Fail("Failed on Com Port Access.");
  if (!timeoutInRange) return Fail("Timeout Out of Range(1-255).");

  std::string packet = BuildCommandPacket(command.code, body);
  std::string reply;
  if (linkObserver_) {
    linkObserver_({command.code, command.ackOnly,
                   command.ackOnly ? timings_.ackWaitMs : command.ackTimeoutMs,
                   command.ackOnly ? 0 : replyTimeoutMs, &cancelFlag, &dialog,
                   command.abortOnCancel});
  }
  const LinkResult result =
      command.ackOnly ? port.SendAndWaitAck(packet, plain_)
                      : port.Exchange(packet, reply, command.ackTimeoutMs, replyTimeoutMs,
                                      cancelFlag, dialog, plain_, command.abortOnCancel);
  WipeText(packet);
  if (result != LinkResult::kDone) {
    WipeText(reply);
    return Fail(LinkFailureText(result));
  }
  if (command.ackOnly) return true;

  const bool ok = CheckReplyStatus(reply);
  WipeText(reply);
  if (!ok && command.unsuccessfulText != nullptr && errorText == kPadUnsuccessfulText) {
    errorText = command.unsuccessfulText;
  }
  return ok;
}

bool PinPad::CheckReplyStatus(const std::string& reply) {
  const std::optional<PadReply> read = ReadPadReply(reply);
  if (!read) return Fail(kPadPacketErrorText);
  replyStatus_.assign(read->status);
  if (read->status != "00") return Fail(PinPadStatusText(read->status));
  WipeText(replyData);
  replyData.assign(read->data);
  return true;
}

bool PinPad::ResetPad(int comPort) {
  return Run(comPort, kResetPad, "", 0, NobodyCancels(), plain_, true);
}

bool PinPad::SendCommandS09(int comPort, const std::string& languageFlag) {
  // languageFlag "100" FS "91"
  return Run(comPort, kCommandS09, languageFlag + "100" + kFs + "91", 0, NobodyCancels(), plain_,
             true);
}

bool PinPad::GetSerialNo(int comPort) {
  return Run(comPort, kGetSerialNo, "", kSerialNoReplyMs, NobodyCancels(), plain_, true);
}

bool PinPad::GetMacValue(int comPort, const std::string& macBlock) {
  return Run(comPort, kGetMacValue, macBlock, kMacReplyMs, NobodyCancels(), plain_, true);
}

bool PinPad::AnalyzeResponse(int comPort, const std::string& languageFlag,
                             const std::string& hostMacValue, const std::string& fieldKey,
                             const std::string& pinKey, const std::string& macKey,
                             const std::string& respCode1, const std::string& respCode2,
                             const std::string& macBlock) {
  // languageFlag hostMacValue FS fieldKey FS pinKey FS macKey FS respCode1 FS respCode2 FS
  // macBlock: the keys travel here and nowhere else, so the body is wiped once it is sent.
  std::string body;
  body.reserve(languageFlag.size() + hostMacValue.size() + fieldKey.size() + pinKey.size() +
               macKey.size() + respCode1.size() + respCode2.size() + macBlock.size() + 6);
  body.append(languageFlag).append(hostMacValue);
  for (const std::string* field : {&fieldKey, &pinKey, &macKey, &respCode1, &respCode2,
                                   &macBlock}) {
    body += kFs;
    body += *field;
  }
  const bool ok = Run(comPort, kAnalyzeResponse, body, kAnalyzeReplyMs, NobodyCancels(), plain_,
                      true);
  WipeText(body);
  return ok;
}

bool PinPad::ReadCard(int comPort, int timeout, CancelFlag& cancelFlag, WaitPump& dialog) {
  // The customer's time as three digits: "030" for 30 s.
  const bool inRange = timeout >= 1 && timeout <= 255;
  char body[8] = {};
  if (inRange) std::snprintf(body, sizeof body, "%03d", timeout);
  return Run(comPort, kReadCard, body, SecondsToMs(timeout), cancelFlag, dialog, inRange);
}

bool PinPad::RequestPinEntry(int comPort, const std::string& languageFlag,
                             const std::string& returnFlag, const std::string& amount,
                             const std::string& macBlock, int timeout, CancelFlag& cancelFlag,
                             WaitPump& dialog, bool tipPrompt) {
  // languageFlag returnFlag amount FS ("01" tip prompt | "00") FS macBlock
  std::string body;
  body.reserve(languageFlag.size() + returnFlag.size() + amount.size() + macBlock.size() + 4);
  body.append(languageFlag).append(returnFlag).append(amount);
  body += kFs;
  body += tipPrompt ? "01" : "00";
  body += kFs;
  body += macBlock;
  const bool ok = Run(comPort, kRequestPinEntry, body, SecondsToMs(timeout), cancelFlag, dialog,
                      true);
  WipeText(body);
  return ok;
}

}  // namespace quillet
