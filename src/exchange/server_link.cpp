// ServerLink: the login handshake, read message by message until the server verifies itself.
#include "exchange/server_link.h"

#include "exchange/cmd_response_record.h"
#include "exchange/elapsed_ticks.h"
#include "exchange/wire_protocol.h"
#include "framework/held_quit.h"
#include "framework/wiped_text.h"
#include "security/session_cipher.h"

namespace quillet {
namespace {

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

bool ServerLink::Login(const std::string& password, std::string& response,
                       const std::string& traceText, SessionCipher& cipher, WaitPump& pump) {
  auto fail = [&](ReturnCode code, const std::string& text = std::string()) {
    CmdResponseRecord record(traceText);
    record.SetReturnCode(code, text);
    response = record.BuildResponse();
    return false;
  };

  IncomingMessage incoming;
  std::string& received = incoming.Text();
  const DWORD start = GetTickCount();
  // Between passes the wait sleeps until the server sends or closes, input arrives, or the limit.
  BeginWatch(FD_READ | FD_CLOSE);
  struct WatchEnd {
    ClientSocket& link;
    ~WatchEnd() { link.EndWatch(true); }
  } watchEnd{*this};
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
      const std::string upper = UpperCaseCopy(received);
      if (Contains(upper, "FAILED")) {
        // The refusal document is passed on in the case it was written in.
        const size_t stx = upper.find(kStx);
        if (stx == std::string::npos || upper.size() - (stx + 1) < 2) {
          return fail(ReturnCode::kBadPacket);
        }
        response = received.substr(stx + 1);
        return false;
      }
      if (Contains(upper, "LOGIN VERIFIED")) {
        if (!loginSent || expectedAnswer.empty() ||
            SessionCipher::ExtractChallenge(upper) != expectedAnswer) {
          return fail(ReturnCode::kBadPacket);
        }
        if (!IsConnected()) return fail(ReturnCode::kConnectionLost);
        return true;
      }
      if (Contains(upper, "CONNECTED")) {
        received.clear();
        const std::string answer = cipher.AnswerServerChallenge(upper);
        std::string clientChallenge;
        if (!cipher.MakeChallenge(clientChallenge)) return fail(ReturnCode::kBadPacket);
        if (!cipher.ImportServerKey(upper)) return fail(ReturnCode::kBadPacket);
        // A send that fails shows later as a lost connection or a timeout.
        std::string login = BuildLoginMessage(answer, clientChallenge, password);
        Send(login);
        WipeText(login);
        loginSent = true;
        expectedAnswer = cipher.AnswerChallenge(clientChallenge);
      } else {
        received.clear();
      }
    }
    if (!IsConnected()) break;
  }
  if (!IsConnected()) return fail(ReturnCode::kConnectionLost);
  return fail(ReturnCode::kResponseTimeout);
}

namespace {

CmdResponseRecord ActiveServers(int count) {
  CmdResponseRecord record;
  record.CmdStatus = "Success";
  record.VornReturnCode = "000000";
  record.TextResponse = std::to_string(count) + " Server(s) Active.";
  return record;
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
