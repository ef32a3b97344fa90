// QuilletPayServer.exe: the simulated payment server on 127.0.0.1, for demos and integration work.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/server_address.h"
#include "core/wiped_text.h"
#include "security/passphrase_input.h"
#include "security/passphrase_key.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"
#include "tools/payserver/pay_server.h"
#include "tools/pinpad/working_keys_file.h"

namespace {

constexpr char kUsage[] =
    "usage: QuilletPayServer [options]\n"
    "  --port N             port on 127.0.0.1 (default 9000; 0 lets the system choose)\n"
    "  --max-connections N  stop after N connections (default: run until Ctrl+C)\n"
    "  --key-bits N         RSA key-exchange key size, 1024 (default) or 2048\n"
    "  --no-challenge       greet without a server challenge\n"
    "  --plain-reply        send the reply document unenciphered\n"
    "  --reply-file FILE    send the document in FILE as the reply\n"
    "  --canadian OUTCOME   answer Canadian debit requests with approve (default), decline,\n"
    "                       decline-899 (sequence number out of step) or error\n"
    "  --canadian-bad-mac   send Canadian replies with a MAC the PIN pad rejects\n"
    "  --keys-file FILE     keep the Canadian working keys in FILE (default: \"QuilletPayServer\n"
    "                       working keys\" in %LOCALAPPDATA%\\Quillet Simulators), read at start\n"
    "  --reset-keys         start from the simulated pad's default working keys\n"
    "Misbehaviours:\n"
    "  --refuse-login       refuse every login\n"
    "  --silent-after-login take the login and say nothing more\n"
    "  --close-after-request  close the connection once the request has come, no reply\n"
    "  --reply-delay MS     wait MS milliseconds between the request and the reply\n"
    "  --decline-amount A   decline a purchase of amount A (as written, e.g. 13.13); others\n"
    "                       are approved\n"
    "  --passphrase-stdin   read SharedPassphrase from the first line of standard input\n"
    "                       instead of this machine's setting\n";

// Manual-reset event: once set it stays set, so an interrupt that comes between two looks of the
// waiting loop is not lost.
HANDLE g_stop = nullptr;

// Windows calls this on a thread of its own, so it only signals and leaves the stopping to main.
// FALSE hands other events to the next handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  SetEvent(g_stop);
  return TRUE;
}

// The comparison is exact and case-sensitive; out keeps its old value when no name matches.
bool ReadOutcome(const std::string& text, quillet::CanadianScript::Outcome& out) {
  using Outcome = quillet::CanadianScript::Outcome;
  const std::pair<const char*, Outcome> names[] = {{"approve", Outcome::kApprove},
                                                   {"decline", Outcome::kDecline},
                                                   {"decline-899", Outcome::kDecline899},
                                                   {"error", Outcome::kError}};
  for (const auto& [name, outcome] : names) {
    if (text == name) {
      out = outcome;
      return true;
    }
  }
  return false;
}

bool ReadNumber(const char* text, long low, long high, long& out) {
  const std::optional<std::int32_t> value = quillet::ReadWholeNumber(
      text, static_cast<std::int32_t>(low), static_cast<std::int32_t>(high));
  if (!value) return false;
  out = *value;
  return true;
}

// The passphrase from the first line of standard input: not echoed on a console, and read past
// the C runtime's buffer so that no copy outlives the SecretText.
bool ReadValidPassphraseLine(quillet::SecretText& out) {
  return quillet::ReadPassphraseLine(out) && quillet::IsValidSharedPassphrase(out.View());
}

// An amount as a request writes it: digits, at most one point among them.
bool IsAmountText(const std::string& text) {
  int points = 0;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return !text.empty() && points <= 1 && text.front() != '.' && text.back() != '.';
}

int Usage(const char* problem) {
  std::fprintf(stderr, "QuilletPayServer: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quillet::PayServerScript script;
  long port = 9000;
  long maxConnections = 0;
  bool passphraseFromStdin = false;
  script.canadian.keysFile = quillet::DefaultWorkingKeysFile("QuilletPayServer");
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (option == "--port" && value && ReadNumber(value, 0, 65535, number)) {
      port = number;
      ++i;
    } else if (option == "--max-connections" && value && ReadNumber(value, 1, 1000000, number)) {
      maxConnections = number;
      ++i;
    } else if (option == "--key-bits" && value && ReadNumber(value, 1024, 2048, number) &&
               (number == 1024 || number == 2048)) {
      script.keyBits = static_cast<DWORD>(number);
      ++i;
    } else if (option == "--reply-file" && value) {
      std::ifstream file(value, std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      if (!file || text.str().empty()) return Usage("the reply file cannot be read");
      script.replyDocument = text.str();
      ++i;
    } else if (option == "--canadian" && value && ReadOutcome(value, script.canadian.outcome)) {
      ++i;
    } else if (option == "--canadian-bad-mac") {
      script.canadian.badMac = true;
    } else if (option == "--keys-file" && value && *value) {
      script.canadian.keysFile = value;
      ++i;
    } else if (option == "--reset-keys") {
      script.canadian.resetKeys = true;
    } else if (option == "--refuse-login") {
      script.afterLogin = quillet::PayServerScript::AfterLogin::kRefuse;
    } else if (option == "--silent-after-login") {
      script.afterLogin = quillet::PayServerScript::AfterLogin::kSilent;
    } else if (option == "--close-after-request") {
      script.reply = quillet::PayServerScript::Reply::kClose;
    } else if (option == "--reply-delay" && value && ReadNumber(value, 0, 600000, number)) {
      script.replyDelay = static_cast<DWORD>(number);
      ++i;
    } else if (option == "--decline-amount" && value && IsAmountText(value)) {
      script.declineAmount = value;
      ++i;
    } else if (option == "--no-challenge") {
      script.sendChallenge = false;
    } else if (option == "--plain-reply") {
      script.reply = quillet::PayServerScript::Reply::kPlain;
    } else if (option == "--passphrase-stdin") {
      passphraseFromStdin = true;
    } else if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return Usage(("bad option " + option).c_str());
    }
  }

  quillet::SecretText passphrase;
  if (passphraseFromStdin ? !ReadValidPassphraseLine(passphrase)
                          : !quillet::ReadSharedPassphrase(passphrase)) {
    std::fprintf(stderr, "QuilletPayServer: %s\n",
                 passphraseFromStdin
                     ? "standard input holds no passphrase of 32 hexadecimal characters"
                     : "SharedPassphrase not configured on this machine "
                       "(store it, or use --passphrase-stdin)");
    return 2;
  }

  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  quillet::PayServer server;
  server.SetConnectionLog([](const quillet::ConnectionRecord& record) {
    std::printf("%s\n", quillet::DescribeConnection(record).c_str());
    std::fflush(stdout);
  });
  std::string passphraseCopy(passphrase.View());
  passphrase.Wipe();
  const bool started = server.Start(passphraseCopy, script, static_cast<unsigned short>(port),
                                    static_cast<int>(maxConnections));
  quillet::WipeBytes(passphraseCopy.data(), passphraseCopy.size());
  if (!started) {
    std::fprintf(stderr, "QuilletPayServer: %s\n", server.GetErrorText().c_str());
    return 1;
  }
  if (!script.canadian.keysFile.empty()) {
    std::printf("Canadian working keys kept in %s\n", script.canadian.keysFile.c_str());
  }
  std::printf("listening on 127.0.0.1:%u\n", server.Port());
  std::fflush(stdout);

  while (!server.WaitUntilFinished(100)) {
    if (WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0) break;
  }
  server.Stop();
  std::printf("stopped\n");
  std::fflush(stdout);
  CloseHandle(g_stop);
  return 0;
}
