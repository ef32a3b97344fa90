// PinPad: the PIN pad's commands, one SerialPort exchange each, and the pad's status codes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/pad_packet.h"
#include "core/pad_status.h"
#include "framework/wait_pump.h"
#include "pinpad/serial_port.h"

namespace quillet {

// The failure text of a PIN entry the pad answered without success (its status 01); the debit
// flow gives it too for a PIN entry reply it cannot use.
inline constexpr char kPinEntryFailedText[] = "Unsuccessful from PinPad on Pin Entry Request.";

// One object per step of the debit flow, used for one command and then read: replyData after a
// success, GetErrorText after a failure. No connection is held between commands: each one opens
// the COM port (9600 8N1), runs one exchange and closes it again on every path.
//
// Every wait pumps the thread's messages through plain, a pump without a Cancel button. The two
// commands that wait for the customer (ReadCard, RequestPinEntry) also take the caller's cancel
// flag and the processing dialog as a WaitPump; the others cannot be cancelled. Card tracks and
// PIN blocks pass through here: the object wipes what it held of them when it goes, and the
// trace hears only each command's code, the pad's status and the outcome.
class PinPad {
 public:
  explicit PinPad(WaitPump& plain, SerialPort::OpenFunction open = &::CreateFileA);
  PinPad(const PinPad&) = delete;
  PinPad& operator=(const PinPad&) = delete;
  virtual ~PinPad();

  // S01, acknowledgement only.
  bool ResetPad(int comPort);
  // S09 with the language flag ("0" English, "1" French), acknowledgement only.
  bool SendCommandS09(int comPort, const std::string& languageFlag);
  // S95; replyData is the pad's serial number.
  bool GetSerialNo(int comPort);
  // S66 over macBlock; replyData is the MAC the pad computed.
  bool GetMacValue(int comPort, const std::string& macBlock);
  // S71: the pad checks the host's MAC over macBlock and loads the new working keys.
  bool AnalyzeResponse(int comPort, const std::string& languageFlag,
                       const std::string& hostMacValue, const std::string& fieldKey,
                       const std::string& pinKey, const std::string& macKey,
                       const std::string& respCode1, const std::string& respCode2,
                       const std::string& macBlock);
  // S20: the pad waits timeout seconds (1..255) for a swipe; replyData is the track as the pad
  // sends it, sentinels included. A cancel flag raised meanwhile sends the pad the abort packet.
  bool ReadCard(int comPort, int timeout, CancelFlag& cancelFlag, WaitPump& dialog);
  // S70: PIN entry for amount, with a tip prompt when tipPrompt. replyData is the account key,
  // the MAC of macBlock, the PIN block and, after a tip prompt, the tip. A cancel flag raised
  // meanwhile is only cleared: the pad's own timeout or keys decide; the dialog's Cancel button
  // sends the abort packet.
  bool RequestPinEntry(int comPort, const std::string& languageFlag,
                       const std::string& returnFlag, const std::string& amount,
                       const std::string& macBlock, int timeout, CancelFlag& cancelFlag,
                       WaitPump& dialog, bool tipPrompt);

  // The reply from the link: its body runs from after the first STX to the first ETX (or the
  // end). Status "00" puts the rest of the body into replyData; any other sets the failure text.
  bool CheckReplyStatus(const std::string& reply);

  // A copy of the last failure's text; meaningful only after a command returned false.
  std::string GetErrorText() const { return errorText; }

  // The link's own waits for every command of this object; tests shorten them.
  void SetLinkTimings(const LinkTimings& timings) { timings_ = timings; }

  // What a command asks of the link, as the tests of the command table see it.
  struct LinkCall {
    std::string code;
    bool ackOnly = false;
    DWORD ackTimeoutMs = 0;    // for an ACK-only command, the link's own ACK wait
    DWORD replyTimeoutMs = 0;  // before the link adds its reply grace; 0 when ACK only
    const CancelFlag* cancelFlag = nullptr;  // whose flag the link listens to
    const WaitPump* dialog = nullptr;        // and whose Cancel button
    bool abortOnCancel = false;
  };
  // A seam for those tests: called with every link operation just before it runs. The product
  // sets none.
  void SetLinkObserver(std::function<void(const LinkCall&)> observer) {
    linkObserver_ = std::move(observer);
  }

  // The data of the last successful reply: its body after the two status characters.
  std::string replyData;

  // One row of the command table (pin_pad.cpp).
  struct Command;

 private:

  // RunCommand, and its code and outcome in the trace.
  bool Run(int comPort, const Command& command, const std::string& body, DWORD replyTimeoutMs,
           CancelFlag& cancelFlag, WaitPump& dialog, bool timeoutInRange);
  bool RunCommand(int comPort, const Command& command, const std::string& body,
                  DWORD replyTimeoutMs, CancelFlag& cancelFlag, WaitPump& dialog,
                  bool timeoutInRange);
  bool Fail(const char* text);

  WaitPump& plain_;
  SerialPort::OpenFunction open_;
  LinkTimings timings_;
  std::function<void(const LinkCall&)> linkObserver_;
  std::string errorText;
  // The two status characters of the last reply read, for the trace.
  std::string replyStatus_;
};

}  // namespace quillet
