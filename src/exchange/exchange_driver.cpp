// The exchange driver: inspection, cipher, server choice, login, request, reply wait, outcome.
#include "exchange/exchange_driver.h"

#include <cstdint>
#include <string>

#include "core/reply_reader.h"
#include "core/server_message.h"
#include "exchange/cmd_response_record.h"
#include "exchange/elapsed_ticks.h"
#include "framework/held_quit.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"
#include "trace/trace.h"

namespace quillet {
namespace {

// One line on how a login went, from what the link saw of it.
void TraceLogin(const LoginReport& report, bool verified, const std::string& response,
                DWORD took) {
  std::string key = "no key read";
  if (report.keyRead) {
    key = "key of " + std::to_string(report.keyBits) + " bits, SHA-256 " +
          (report.keyFingerprint.empty() ? std::string("not computed")
                                         : GroupFingerprint(report.keyFingerprint));
  }
  const char* greeting = report.greeted ? "greeted" : "no greeting";
  std::string outcome;
  if (verified) {
    outcome = "login verified: the server proved the passphrase";
  } else if (report.keyRefused) {
    outcome = "login not sent: the server's key is not pinned";
  } else if (report.refused) {
    outcome = "login refused by the server";
  } else if (report.proof == LoginReport::Proof::kWrong) {
    outcome = "login failed: the server's answer does not prove the same passphrase";
  } else {
    outcome = std::string(report.loginSent ? "login sent, " : "login not sent, ") + "ended";
  }
  // A verified login leaves no response; a failed one's is what the POS will get.
  const std::string code = verified ? std::string() : " (" + ResponseCodeForTrace(response) + ")";
  QUILLET_TRACE(greeting, ", ", key, "; ", outcome, code, " in ", took, " ms");
}

// Which of the two forms runs: the synchronous one shows and pumps through the dialog, the
// threaded one (dialog null) pumps nothing while it waits for the reply.
struct ExchangeRun {
  ExchangeState& state;
  WaitPump* dialog;
  WaitPump& plain;
  bool showDialog;
  ExchangeReport report = {};
};

std::string Failure(const ExchangeState& state, ReturnCode code, const std::string& text = "") {
  return CodedResponse(code, state.userTraceData, text);
}

// Connects link to the request's own server or to the first server of the list that takes the
// connection. A list walked past refusing servers is rewritten: the server that answered, the
// ones that refused in the order tried, then the rest in their old order. On false, failure
// holds the response document.
bool ConnectToServer(ExchangeRun& run, ServerLink& link, int port, std::string& failure) {
  ExchangeState& state = run.state;
  WaitPump& pump = run.dialog != nullptr ? *run.dialog : run.plain;
  ReturnCode code = ReturnCode::kSuccess;
  auto attempt = [&](const std::string& host) {
    return link.Connect(host, port, code, state.cancelRequested, pump, state.connectTimeout);
  };

  const std::string& ownServer = state.requestInspector.ipAddress;
  if (!ownServer.empty()) {
    QUILLET_TRACE("the request names its own server: ", ownServer, ":", port);
    if (attempt(ownServer)) return true;
    failure = Failure(state, code == ReturnCode::kConnectFailed ? ReturnCode::kNoServer : code);
    return false;
  }

  ServerList& servers = state.serverList;
  ServerList failed;
  bool failureSeen = false;
  QUILLET_TRACE("server list of ", servers.size(), ", port ", port);
  for (size_t i = 0; i < servers.size(); ++i) {
    if (attempt(servers[i])) {
      if (failureSeen) {
        QUILLET_TRACE("failover: server ", i + 1, " of ", servers.size(),
                      " took the connection; it now heads the list");
        failed.insert(failed.begin(), servers[i]);
        failed.insert(failed.end(), servers.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      servers.end());
        servers = failed;
      }
      return true;
    }
    // Only a refusing server is passed over; a cancel or a socket of our own that failed
    // stops the walk, with the list as it was.
    if (code != ReturnCode::kConnectFailed) {
      QUILLET_TRACE("server walk stopped: ", DescribeReturnCode(code));
      failure = Failure(state, code);
      return false;
    }
    if (i + 1 < servers.size()) QUILLET_TRACE("failover: trying the next server of the list");
    failed.push_back(servers[i]);
    failureSeen = true;
  }
  failure = Failure(state, ReturnCode::kNoServer);
  return false;
}

// Waits for the reply: every pass pumps (synchronous form only), sleeps a millisecond, sends an
// abort for a cancel and feeds what arrived to the reader. Ends at the reply, at the limit or
// when the connection dies; returns the start of the wait.
DWORD WaitForReply(ExchangeRun& run, ServerLink& link, ReplyReader& reader, DWORD limit) {
  ExchangeState& state = run.state;
  const DWORD start = GetTickCount();
  // Between passes the wait sleeps until the server sends or closes, input arrives (synchronous
  // form), or the limit; the threaded form also wakes at the cancel flag's raise, since the
  // control's thread raises it without a message to the worker. Every pass without the dialog's
  // button listens to the flag's event (the Canadian flow's worker runs this wait through a
  // dialog that never gets a window); the event is signalled only by a raise, so an idle request
  // costs nothing more.
  if (!link.IsConnected()) return start;
  // What is still to go of the aborts asked for. An abort carries the trace text, so it can be
  // larger than the platform takes at once: the rest goes in the passes after, as room comes,
  // so that the server gets every abort whole and never half a message without its end.
  std::string abortsToSend;
  for (;;) {
    if (ElapsedTicks(start, GetTickCount()) >= limit || reader.HasReply() || reader.Overlong()) {
      break;
    }
    // The dialog's Cancel and the control's both count here, and reach the server the same
    // way. A cancel raised by the host's code just pumped is acted on without a sleep first.
    HeardCancel heard =
        HearCancel(run.dialog, state.cancelRequested, WhileButtonShown::kButtonAndFlag);
    if (heard == HeardCancel::kNothing) {
      CancelWakingPump wake(run.dialog, &state.cancelRequested, CancelPoll::kWithoutPump);
      link.SleepUntilActivity(&wake, wake.Bound(SleepToLimit(start, limit)));
      // One that another thread raised meanwhile is acted on before what arrived is read.
      heard = HearCancel(nullptr, state.cancelRequested);
    }
    // The server is expected to answer an abort with a reply, so the wait goes on. Each send
    // takes what the platform takes at once, so the wait goes on pumping.
    if (heard != HeardCancel::kNothing) abortsToSend += BuildAbortMessage(state.userTraceData);
    if (!abortsToSend.empty()) {
      const int sent = link.Send(abortsToSend, 0);
      if (sent > 0) abortsToSend.erase(0, static_cast<size_t>(sent));
      if (heard != HeardCancel::kNothing || abortsToSend.empty()) {
        QUILLET_TRACE("cancel: abort message ", abortsToSend.empty() ? "sent" : "going out",
                      " to the server, the reply still awaited");
      }
    }
    if (link.DataAvailable()) {
      char buffer[ServerLink::kReadSize];
      const int count = link.Receive(buffer, ServerLink::kReadSize);
      if (count > 0) reader.Feed(buffer, static_cast<size_t>(count));
    }
    // A reply whole (or too long) ends the wait as the next pass would, without the recv that
    // IsConnected would make to learn whether the server closed after it.
    if (reader.HasReply() || reader.Overlong()) break;
    if (!link.IsConnected()) break;
  }
  return start;
}

std::string Exchange(ExchangeRun& run, const std::string& password) {
  // A quit the host posts meanwhile waits for the exchange's end: its waits share one hold.
  HeldQuitScope heldQuit;
  ExchangeState& state = run.state;
  RequestInspector& inspector = state.requestInspector;
  if (!inspector.Inspect()) {
    return Failure(state, ReturnCode::kRequestInvalid, inspector.GetErrorText());
  }
  if (inspector.ipPort != 0 && !IsPortNumber(inspector.ipPort)) {
    return Failure(state, ReturnCode::kRequestInvalid, PortOutOfRangeText(inspector.ipPort));
  }
  TraceDocument("request for the server", inspector.xmlCommand);

  SessionCipher cipher;
  ServerKeyPins pins;
  {
    // The request's settings come from one open of their key, shut again once both are read.
    const SettingsKeyToRead settings;
    if (!cipher.Initialize(settings)) {
      return Failure(state, ReturnCode::kCryptoFailed, cipher.GetErrorText());
    }
    // Read once, before any server is tried: every login of this exchange goes by the same pins.
    pins = ReadServerKeyPins(settings);
  }
  if (run.showDialog) run.dialog->ShowToOperator();

  const int port = inspector.ipPort != 0 ? inspector.ipPort : kDefaultServerPort;
  ServerLink link(state.serverList);
  link.SetLoginTimeLimit(state.limits.loginMilliseconds);
  std::string response;
  if (!ConnectToServer(run, link, port, response)) return response;

  // The login takes no cancel: a Cancel pressed meanwhile waits in the dialog for the reply wait.
  // A key the pins do not take ends the exchange here (3054), like any other failed login.
  LoginReport loginReport;
  const DWORD loginStart = TraceOn() ? GetTickCount() : 0;
  const bool verified = link.Login(password, response, state.userTraceData, cipher, run.plain,
                                   pins, TraceOn() ? &loginReport : nullptr);
  if (TraceOn()) TraceLogin(loginReport, verified, response, GetTickCount() - loginStart);
  if (!verified) return response;

  if (state.abandoned != nullptr && *state.abandoned) {
    QUILLET_TRACE("request not sent: the POS let the control go");
    return Failure(state, ReturnCode::kCancelled);
  }

  std::string body;  // left empty when the request cannot be enciphered
  cipher.EncryptToHex(body, inspector.flatRequest);
  const int sent =
      link.Send(BuildRequestMessage(state.userTraceData, body, cipher.ExportedKeyHex()));
  if (sent == SOCKET_ERROR) {
    QUILLET_TRACE("request not sent: ", DescribeReturnCode(ReturnCode::kSendFailed));
    return Failure(state, ReturnCode::kSendFailed);
  }
  QUILLET_TRACE("request sent: ", sent, " bytes (", inspector.flatRequest.size(),
                " characters flat)");
  // Whatever comes now, the server may have the request and may have acted on it.
  run.report.requestSent = true;

  const DWORD limit = state.limits.responseMilliseconds != 0
                          ? state.limits.responseMilliseconds
                          : static_cast<DWORD>(state.responseTimeout) * 1000;
  ReplyReader reader(cipher);
  const DWORD start = WaitForReply(run, link, reader, limit);
  const DWORD waited = GetTickCount() - start;
  if (reader.Overlong()) {
    QUILLET_TRACE("reply refused after ", waited, " ms: longer than ", kMaxReplyMessageBytes,
                  " bytes");
    return Failure(state, ReturnCode::kConnectionLost, OverlongMessageText(kMaxReplyMessageBytes));
  }
  if (!reader.HasReply() && !link.IsConnected()) {
    QUILLET_TRACE("no reply: the connection was lost after ", waited, " ms");
    return Failure(state, ReturnCode::kConnectionLost);
  }
  // Too late is too late, even for a reply that completed in the last pass.
  if (ElapsedTicks(start, GetTickCount()) >= limit) {
    QUILLET_TRACE("no reply in time: ", waited, " ms waited, limit ", limit, " ms",
                  reader.HasReply() ? " (a reply completed too late)" : "");
    return Failure(state, ReturnCode::kResponseTimeout);
  }
  QUILLET_TRACE("reply received after ", waited, " ms");
  link.Close();
  run.report.replyReturned = true;
  TraceDocument("reply from the server", reader.Reply());
  return reader.Reply();
}

}  // namespace

std::string RunExchange(ExchangeState& state, ProcessControl processControl,
                        const std::string& password, WaitPump& dialog, WaitPump& plain,
                        ExchangeReport* report) {
  ExchangeRun run{state, &dialog, plain, processControl.ShowsDialog()};
  std::string response = Exchange(run, password);
  if (report != nullptr) *report = run.report;
  return response;
}

void RunExchangeThreaded(ExchangeState& state, WaitPump& plain,
                         const std::function<void(std::string)>& postResult) {
  ExchangeRun run{state, nullptr, plain, false};
  postResult(Exchange(run, state.requestInspector.clientServerPassword));
}

}  // namespace quillet
