// QuilletConfig's server commands, over the control's own ServerLink, SessionCipher and pins.
#include "server_commands.h"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/server_address.h"
#include "core/server_message.h"
#include "core/wiped_text.h"
#include "exchange/cmd_response_record.h"
#include "exchange/server_link.h"
#include "exit_codes.h"
#include "security/passphrase_input.h"
#include "security/secret_text.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"
#include "xml/xml_document.h"

namespace quillet::config {
namespace {

// A console program has no windows to keep alive: its waits pump nothing and sleep on their own
// events alone.
class ConsoleWaitPump final : public WaitPump {
 public:
  bool Pump() override { return false; }
  bool HasCancelButton() const override { return false; }
  DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) override {
    if (count == 0) {
      ::Sleep(milliseconds);
      return WAIT_TIMEOUT;
    }
    return ::WaitForMultipleObjects(count, events, FALSE, milliseconds);
  }
};

void PrintUsageError(const char* command) {
  std::fprintf(stderr, "QuilletConfig %s: give the server as HOST or HOST:PORT (port 1-65535).\n",
               command);
}

// Connects link to the server within kConnectSeconds and prints the "reachable" line.
bool Reach(ServerLink& link, const ServerAddress& server) {
  std::string address = server.host;
  if (!IsDottedAddress(address)) {
    char resolved[ClientSocket::kHostCapacity] = {};
    if (!link.IsStarted() ||
        ClientSocket::ResolveHostAddress(server.host, resolved, sizeof resolved) != 0) {
      std::printf("reachable: no: %s does not resolve to an address\n", server.host.c_str());
      return false;
    }
    address = resolved;
  }
  CancelFlag nobodyCancels{false};
  ConsoleWaitPump pump;
  ReturnCode code = ReturnCode::kSuccess;
  const std::string where = address + ":" + std::to_string(server.port);
  if (!link.Connect(address, server.port, code, nobodyCancels, pump, kConnectSeconds)) {
    const char* text = ReturnCodeText(code);
    std::printf("reachable: no: %s did not take the connection within %d s (%s)\n", where.c_str(),
                kConnectSeconds, text != nullptr ? text : "failed");
    return false;
  }
  std::printf("reachable: yes: %s took the connection\n", where.c_str());
  return true;
}

// The TextResponse of a response document, or the text itself (its first line) when it is not
// one. The tool's thread has COM for the document.
std::string ResponseText(const std::string& response) {
  XmlDocument document;
  std::string text;
  if (document.Load(response) && document.GetValue("TextResponse", text, false)) return text;
  text = response.substr(0, response.find_first_of("\r\n"));
  constexpr size_t kLongest = 200;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

std::string KeyLine(const LoginReport& report) {
  std::string line = "server key: RSA " + std::to_string(report.keyBits) + " bits";
  // The size the protocol's wrapping needs to stay safe.
  if (report.keyBits < 2048) line += " (less than 2048: no longer considered safe)";
  line += ", SHA-256 ";
  line += report.keyFingerprint.empty() ? "not computed" : GroupFingerprint(report.keyFingerprint);
  return line;
}

// The pinned keys in one phrase: "one of the 2 pinned server keys".
std::string PinCount(const ServerKeyPins& pins) {
  const size_t count = pins.Fingerprints().size();
  return count == 1 ? std::string("the pinned server key")
                    : "one of the " + std::to_string(count) + " pinned server keys";
}

// The "greeting" line (and, when the greeting carried a key, the "server key" line). False when
// the greeting is missing or malformed.
bool ReportGreeting(const LoginReport& report, const std::string& response) {
  if (!report.greeted) {
    std::printf("greeting: none: %s\n", report.refused
                                            ? ("the server refused before greeting: " +
                                               ResponseText(response)).c_str()
                                            : ResponseText(response).c_str());
    return false;
  }
  if (!report.keyRead) {
    std::puts("greeting: malformed: it carries no RSA key-exchange public key of 384 to 16384 bits");
    return false;
  }
  std::puts("greeting: well formed");
  std::puts(KeyLine(report).c_str());
  return true;
}

// The exit code of a login that went out, after its "passphrase" and "login" lines.
int ReportLogin(bool accepted, const LoginReport& report, const std::string& response,
                bool passwordGiven) {
  switch (report.proof) {
    case LoginReport::Proof::kProven:
      std::puts("passphrase: the server proved it knows this machine's SharedPassphrase");
      break;
    case LoginReport::Proof::kWrong:
      std::puts("passphrase: the server does not know this machine's SharedPassphrase: set the "
                "one the server uses with QuilletConfig set-passphrase");
      std::puts("login: not accepted: the server's answer to this machine's challenge is wrong");
      return kExitPassphraseMismatch;
    case LoginReport::Proof::kNone:
      std::puts(report.refused
                    ? "passphrase: not proven: the server refused the login before proving itself"
                    : "passphrase: not proven: the server did not answer this machine's challenge");
      break;
  }
  if (accepted) {
    std::puts("login: accepted");
    return kExitOk;
  }
  const std::string text = ResponseText(response);
  if (report.refused) {
    std::printf("login: refused: %s%s\n", text.c_str(),
                passwordGiven ? ""
                              : " (no password was given, so the refusal may be about the "
                                "password: give it with --password-stdin)");
    // Most servers judge the client's answer before they prove themselves, and refuse a
    // passphrase of another value with the same words as a wrong password.
    if (report.proof == LoginReport::Proof::kNone) {
      std::puts("why: a server refuses this way both a SharedPassphrase that is not its own and a "
                "password it does not take: check that this machine's SharedPassphrase is the "
                "server's (QuilletConfig set-passphrase), then the password");
    }
    return kExitLoginRefused;
  }
  std::printf("login: not finished: %s\n", text.c_str());
  return kExitLoginUnfinished;
}

// COM for the document that the server's refusal may be, on this thread while the command runs.
class ComScope {
 public:
  ComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

}  // namespace

int CheckServer(const char* target, bool passwordFromInput) {
  // When HOST names no port, the server is checked on the control's own default.
  const std::optional<ServerAddress> parsed = ParseServerAddress(target);
  if (!parsed) {
    PrintUsageError("check-server");
    return kExitUsage;
  }
  const ServerAddress& server = *parsed;
  SecretText password;
  if (passwordFromInput && !ReadSecretLine("Password: ", password)) {
    std::fputs("QuilletConfig check-server: the password is longer than the tool reads.\n", stderr);
    return kExitUsage;
  }
  SessionCipher cipher;
  if (!cipher.Initialize()) {
    std::printf("%s\n", cipher.GetErrorText().c_str());
    return kExitFailed;
  }
  const ServerKeyPins pins = ReadServerKeyPins();
  ComScope com;

  ServerList noList;
  ServerLink link(noList);
  if (!Reach(link, server)) return kExitUnreachable;

  ConsoleWaitPump pump;
  LoginReport report;
  std::string response;
  std::string passwordText(password.View());
  const bool accepted = link.Login(passwordText, response, std::string(), cipher, pump, pins,
                                   &report);
  WipeText(passwordText);
  link.Close();

  if (!ReportGreeting(report, response)) return kExitBadGreeting;
  if (pins.GetState() == ServerKeyPins::State::kUnreadable) {
    std::printf("pinned: no: the PinnedServerKeys setting is unreadable (%s); no login was sent\n",
                pins.UnreadableReason().c_str());
  } else if (pins.IsActive()) {
    std::printf(report.keyRefused ? "pinned: no: the key is not %s; no login was sent\n"
                                  : "pinned: yes: the key is %s\n",
                PinCount(pins).c_str());
  }
  if (report.keyRefused) return kExitKeyNotPinned;
  if (!report.loginSent) {
    std::printf("login: not sent: %s\n", ResponseText(response).c_str());
    return kExitLoginUnfinished;
  }
  return ReportLogin(accepted, report, response, passwordFromInput);
}

int PinServerKey(const char* target, const char* expected) {
  const std::optional<ServerAddress> parsed = ParseServerAddress(target);
  if (!parsed) {
    PrintUsageError("pin-server-key");
    return kExitUsage;
  }
  const ServerAddress& server = *parsed;
  // The operator's fingerprint may come from any hash tool, in either letter case.
  std::string expectedFingerprint;
  if (expected != nullptr) {
    if (!ParseFingerprint(UpperCaseCopy(expected), expectedFingerprint)) {
      std::fprintf(stderr,
                   "QuilletConfig pin-server-key: --expect takes a SHA-256 fingerprint: 64 "
                   "hexadecimal characters, with or without a colon between the bytes.\n");
      return kExitUsage;
    }
  }
  // A damaged setting is not built on: it refuses every key until it is cleared.
  ServerKeyPins pins = ReadServerKeyPins();
  if (pins.GetState() == ServerKeyPins::State::kUnreadable) {
    std::printf("PinnedServerKeys is unreadable (%s): clear it with QuilletConfig "
                "unpin-server-keys first. Nothing changed.\n",
                pins.UnreadableReason().c_str());
    return kExitFailed;
  }
  ComScope com;
  ServerList noList;
  ServerLink link(noList);
  if (!Reach(link, server)) return kExitUnreachable;
  ConsoleWaitPump pump;
  LoginReport report;
  std::string response;
  link.ReadServerKey(response, pump, report);
  link.Close();
  if (!ReportGreeting(report, response)) return kExitBadGreeting;
  if (report.keyFingerprint.empty()) {
    std::puts("The key's fingerprint could not be computed. Nothing changed.");
    return kExitFailed;
  }

  // The operator's fingerprint, got another way, is what makes the key read from the network
  // trustworthy: a key that differs is never stored.
  if (!expectedFingerprint.empty() && expectedFingerprint != report.keyFingerprint) {
    std::printf("pinned: no: the server sent SHA-256 %s, not the expected %s. Nothing changed.\n",
                GroupFingerprint(report.keyFingerprint).c_str(),
                GroupFingerprint(expectedFingerprint).c_str());
    return kExitKeyNotPinned;
  }
  if (pins.Accepts(report.keyFingerprint) && pins.IsActive()) {
    std::printf("pinned: already: the key is %s\n", PinCount(pins).c_str());
    return kExitOk;
  }
  std::vector<std::string> fingerprints = pins.Fingerprints();
  fingerprints.push_back(report.keyFingerprint);
  const DWORD error = StoreServerKeyPins(fingerprints);
  if (error != ERROR_SUCCESS) {
    std::printf("PinnedServerKeys not written (error %lu). Nothing changed.\n", error);
    return kExitFailed;
  }
  pins = ServerKeyPins(fingerprints);
  std::printf("pinned: yes: the key is now %s; logins go only to servers whose key is pinned\n",
              PinCount(pins).c_str());
  if (expectedFingerprint.empty()) {
    std::puts("Compare the fingerprint with the one the server's operator gives: this was read "
              "from the network.");
  } else {
    std::puts("The key is the one expected.");
  }
  return kExitOk;
}

int UnpinServerKeys() {
  const DWORD error = ClearServerKeyPins();
  if (error != ERROR_SUCCESS) {
    std::printf("PinnedServerKeys not cleared (error %lu).\n", error);
    return kExitFailed;
  }
  std::puts("Pinned server keys cleared: every server's key is taken.");
  return kExitOk;
}

int ShowPinnedKeys() {
  const ServerKeyPins pins = ReadServerKeyPins();
  switch (pins.GetState()) {
    case ServerKeyPins::State::kNone:
      std::puts("No server key is pinned: every server's key is taken.");
      return kExitOk;
    case ServerKeyPins::State::kUnreadable:
      std::printf("PinnedServerKeys is unreadable (%s): every server's key is refused until it "
                  "is cleared with QuilletConfig unpin-server-keys.\n",
                  pins.UnreadableReason().c_str());
      return kExitFailed;
    case ServerKeyPins::State::kPinned:
      break;
  }
  const size_t count = pins.Fingerprints().size();
  std::printf("%u server key%s pinned: logins go only to a server whose key is listed.\n",
              static_cast<unsigned>(count), count == 1 ? "" : "s");
  for (const std::string& fingerprint : pins.Fingerprints()) {
    std::printf("  SHA-256 %s\n", GroupFingerprint(fingerprint).c_str());
  }
  return kExitOk;
}

}  // namespace quillet::config
