// ServerLink: the login handshake, read message by message until the server verifies itself.
#include "exchange/server_link.h"

#include "core/server_message.h"
#include "core/wiped_text.h"
#include "exchange/cmd_response_record.h"
#include "exchange/elapsed_ticks.h"
#include "framework/held_quit.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"

namespace quillet {
namespace {

// The text of the 3054 that a key the pins do not take ends the login with.
std::string KeyNotPinnedText(const ServerKeyPins& pins, const std::string& fingerprint) {
  std::string text = "Server Key Not Pinned: ";
  if (pins.GetState() == ServerKeyPins::State::kUnreadable) {
    text += "the PinnedServerKeys setting is unreadable; ";
  }
  if (fingerprint.empty()) return text + "its SHA-256 fingerprint could not be computed";
  return text + "SHA-256 " + GroupFingerprint(fingerprint);
}

// Puts the message's key into report and holds it against the pins. False when the login must
// end here with 3054: the pins are active and the key is not one of theirs (refusal then holds
// the text), or it is no key at all (refusal left empty, as the cipher's import would fail it).
bool TakeServerKey(const LoginVerdict& verdict, const ServerKeyPins& pins, LoginReport* report,
                   std::string& refusal) {
  // Unpinned, the cipher's import alone judges the key, as it always has.
  if (!pins.IsActive() && report == nullptr) return true;
  std::string fingerprint;
  if (verdict.keyRead) ServerKeyFingerprint(verdict.keyBlob, fingerprint);
  if (report != nullptr) {
    report->keyRead = verdict.keyRead;
    report->keyBits = verdict.keyRead ? verdict.keyBits : 0;
    report->keyFingerprint = fingerprint;
  }
  if (!pins.IsActive()) return true;
  if (!verdict.keyRead) return false;
  if (pins.Accepts(fingerprint)) return true;
  refusal = KeyNotPinnedText(pins, fingerprint);
  if (report != nullptr) report->keyRefused = true;
  return false;
}

}  // namespace

bool ServerLink::Login(const std::string& password, std::string& response,
                       const std::string& traceText, SessionCipher& cipher, WaitPump& pump,
                       const ServerKeyPins& pins, LoginReport* report) {
  return Handshake(password, response, traceText, &cipher, pump, pins, report);
}

bool ServerLink::ReadServerKey(std::string& response, WaitPump& pump, LoginReport& report) {
  return Handshake(std::string(), response, std::string(), nullptr, pump, ServerKeyPins(),
                   &report);
}

bool ServerLink::Handshake(const std::string& password, std::string& response,
                           const std::string& traceText, SessionCipher* cipher, WaitPump& pump,
                           const ServerKeyPins& pins, LoginReport* report) {
  auto fail = [&](ReturnCode code, const std::string& text = std::string()) {
    response = CodedResponse(code, traceText, text);
    return false;
  };

  IncomingMessage incoming;
  std::string& received = incoming.Text();
  const DWORD start = GetTickCount();
  // Between passes the wait sleeps until the server sends or closes, input arrives, or the limit.
  if (!IsConnected()) return fail(ReturnCode::kConnectionLost);

  bool loginSent = false;
  // Left empty until a login goes out: an empty answer can never verify the server.
  std::string expectedAnswer;
  // A quit the host posts meanwhile waits for the login's end.
  HeldQuitScope heldQuit;
  for (;;) {
    if (ElapsedTicks(start, GetTickCount()) >= loginTimeLimit_) break;
    pump.Pump();
    SleepUntilActivity(&pump, SleepToLimit(start, loginTimeLimit_));
    size_t etx = std::string::npos;
    if (DataAvailable()) {
      char buffer[kReadSize];
      const int count = Receive(buffer, kReadSize);
      if (count > 0) etx = incoming.Append(buffer, static_cast<size_t>(count));
    }
    // Measured to the ETX, so the limit does not depend on how the server's bytes were split.
    if ((etx == std::string::npos ? received.size() : etx) > kMaxLoginMessageBytes) {
      return fail(ReturnCode::kConnectionLost, OverlongMessageText(kMaxLoginMessageBytes));
    }

    if (etx != std::string::npos) {
      // The first message is complete. Whatever came after its ETX is judged with it and then
      // dropped; the keywords may stand anywhere and in any letter case.
      received.erase(etx, 1);
      const LoginVerdict verdict = JudgeLoginMessage(received, loginSent, expectedAnswer);
      switch (verdict.kind) {
        case LoginMessageKind::kRefused:
          // With keys pinned, only a server that was sent the login after its key was taken may
          // answer with a document of its own: anything before that, a key of its own or none,
          // is a server the pins have not taken, and its words never become the response.
          if (pins.IsActive() && !loginSent) {
            std::string refusal;
            TakeServerKey(verdict, pins, report, refusal);
            if (refusal.empty()) {
              refusal =
                  "Server Key Not Pinned: the server refused before the login went to a pinned key";
            }
            if (report != nullptr) report->keyRefused = true;
            return fail(ReturnCode::kBadPacket, refusal);
          }
          if (verdict.document.empty()) return fail(ReturnCode::kBadPacket);
          response = verdict.document;
          if (report != nullptr) report->refused = true;
          return false;
        case LoginMessageKind::kWrongAnswer:
          if (report != nullptr) report->proof = LoginReport::Proof::kWrong;
          return fail(ReturnCode::kBadPacket);
        case LoginMessageKind::kUnasked:
          return fail(ReturnCode::kBadPacket);
        case LoginMessageKind::kVerified:
          if (report != nullptr) report->proof = LoginReport::Proof::kProven;
          if (!IsConnected()) return fail(ReturnCode::kConnectionLost);
          return true;
        case LoginMessageKind::kGreeting: {
          received.clear();
          if (report != nullptr) report->greeted = true;
          // The key is judged before anything is sent: a server the pins do not take learns
          // nothing of this machine's answer, challenge, password or session key.
          std::string refusal;
          if (!TakeServerKey(verdict, pins, report, refusal)) {
            return fail(ReturnCode::kBadPacket, refusal);
          }
          if (cipher == nullptr) {
            return report != nullptr && report->keyRead ? true : fail(ReturnCode::kBadPacket);
          }
          const std::string answer = cipher->AnswerChallenge(verdict.challenge);
          std::string clientChallenge;
          if (!cipher->MakeChallenge(clientChallenge)) return fail(ReturnCode::kBadPacket);
          if (!cipher->ImportServerKeyBlob(verdict.keyBlob)) return fail(ReturnCode::kBadPacket);
          // A send that fails shows later as a lost connection or a timeout. It takes what the
          // platform takes at once, so the wait goes on pumping.
          std::string login = BuildLoginMessage(answer, clientChallenge, password);
          Send(login, 0);
          WipeText(login);
          loginSent = true;
          if (report != nullptr) report->loginSent = true;
          expectedAnswer = cipher->AnswerChallenge(clientChallenge);
          break;
        }
        case LoginMessageKind::kOther:
          received.clear();
          break;
      }
    }
    if (!IsConnected()) break;
  }
  if (!IsConnected()) return fail(ReturnCode::kConnectionLost);
  return fail(ReturnCode::kResponseTimeout);
}

namespace {

CmdResponseRecord ActiveServers(int count) {
  return SuccessRecord(ReturnCode::kSuccess, std::string(),
                       std::to_string(count) + " Server(s) Active.");
}

}  // namespace

bool ServerLink::TryServer(const std::string& hostText, int portNumber, CancelFlag& cancelFlag,
                           int timeoutSeconds, WaitPump& dialog, int& count, ReturnCode& code) {
  if (Connect(hostText, portNumber, code, cancelFlag, dialog, timeoutSeconds)) {
    // A server that took the connection and dropped it at once is not up.
    if (IsConnected()) ++count;
    Close();
    return true;
  }
  return code == ReturnCode::kConnectFailed;
}

CmdResponseRecord ServerLink::PingServers(const ServerList& servers, int portNumber,
                                          CancelFlag& cancelFlag, bool showDialog,
                                          int timeoutSeconds, WaitPump& dialog) {
  CmdResponseRecord record;
  if (!IsStarted()) {
    record.SetReturnCode(ReturnCode::kTcpInitFailed, std::string());
    return record;
  }
  if (showDialog) dialog.ShowToOperator();
  int count = 0;
  for (const std::string& server : servers) {
    ReturnCode code = ReturnCode::kSuccess;
    if (!TryServer(server, portNumber, cancelFlag, timeoutSeconds, dialog, count, code)) {
      // The count so far is not reported.
      record.SetReturnCode(code, std::string());
      return record;
    }
  }
  return ActiveServers(count);
}

CmdResponseRecord ServerLink::PingOne(const std::string& hostText, int portNumber,
                                      CancelFlag& cancelFlag, bool showDialog,
                                      int timeoutSeconds, WaitPump& dialog) {
  return PingServers({hostText}, portNumber, cancelFlag, showDialog, timeoutSeconds, dialog);
}

CmdResponseRecord ServerLink::PingAll(int portNumber, CancelFlag& cancelFlag, bool showDialog,
                                      int timeoutSeconds, WaitPump& dialog) {
  return PingServers(serverList_, portNumber, cancelFlag, showDialog, timeoutSeconds, dialog);
}

}  // namespace quillet
