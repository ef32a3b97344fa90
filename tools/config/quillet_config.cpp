// QuilletConfig.exe: sets, checks and clears the machine's SharedPassphrase setting, checks a
// payment server and pins its key, switches the diagnostic trace and gathers it for support, and
// names its release.
//
//   QuilletConfig set-passphrase     reads one line from standard input and stores it protected
//   QuilletConfig check-passphrase   says whether a valid value is set (never the value)
//   QuilletConfig clear-passphrase   removes the value
//   QuilletConfig check-server HOST[:PORT] [--password-stdin]
//                                    the greeting and the login with this machine's passphrase,
//                                    one line per step (the password, if any, from standard input)
//   QuilletConfig pin-server-key HOST[:PORT] [--expect FINGERPRINT]
//                                    adds the server's key to the pinned ones (nothing is sent)
//   QuilletConfig unpin-server-keys  clears the pinned keys
//   QuilletConfig show-pinned-keys   lists them
//   QuilletConfig trace on [normal|full] [--folder PATH] [--file-size BYTES] [--files N]
//                                    turns the trace on (the options not given keep their values)
//   QuilletConfig trace off | trace show | trace export FOLDER
//                                    turns it off; shows its settings and files; copies the files
//                                    and a summary for support into FOLDER
//   QuilletConfig version            prints the release and the build text on one line
//   QuilletConfig uninstall-clear UPGRADECODE PRODUCTCODE
//                                    what the installer package runs when it is removed: clears
//                                    the settings (the passphrase, the pins, the trace's) unless
//                                    another product of that upgrade code is installed (the
//                                    newer package of an upgrade, which keeps them)
//
// Exit codes: see exit_codes.h; the usage text and the README list them.
#include <windows.h>
#include <msi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "quillet_version.h"
#include "security/passphrase_input.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"
#include "security/server_key_pins.h"
#include "server_commands.h"
#include "system_message.h"
#include "trace/trace_settings.h"
#include "trace_commands.h"

namespace {

using quillet::SecretText;
using namespace quillet::config;

void PrintUsage() {
  std::fputs(
      "usage: QuilletConfig set-passphrase | check-passphrase | clear-passphrase | version\n"
      "       QuilletConfig check-server HOST[:PORT] [--password-stdin]\n"
      "       QuilletConfig pin-server-key HOST[:PORT] [--expect FINGERPRINT] | unpin-server-keys |\n"
      "       QuilletConfig show-pinned-keys\n"
      "       QuilletConfig trace on [normal|full] [--folder PATH] [--file-size BYTES]\n"
      "                              [--files N]\n"
      "       QuilletConfig trace off | trace show | trace export FOLDER\n"
      "  set-passphrase reads the 32 hexadecimal characters from standard input.\n"
      "  check-server logs in with this machine's SharedPassphrase (the port is 9000 unless\n"
      "  given), and with --password-stdin the password read from standard input.\n"
      "  pin-server-key --expect stores the key only if its SHA-256 is FINGERPRINT (exit 8\n"
      "  otherwise).\n"
      "  trace on stores the level (normal unless full is given) and the options given; the\n"
      "  others keep their stored values. --file-size 16384 to 268435456, --files 1 to 100,\n"
      "  --folder a whole path (\"\" for the default). trace export copies the trace files and\n"
      "  a summary for support into FOLDER.\n"
      "exit codes: 0 done (check-server: login accepted), 1 passphrase not configured or\n"
      "  refused, 2 usage, 3 a setting could not be read or written (check-server: no\n"
      "  SharedPassphrase; trace on: stored, but the folder cannot be made or written; trace\n"
      "  export: a file or the summary was not written), 4 not reachable, 5 greeting missing\n"
      "  or malformed, 6 the server does not know this machine's SharedPassphrase, 7 login\n"
      "  refused, 8 server key not pinned, 9 the server ended the login otherwise\n",
      stderr);
}

int SetPassphrase() {
  SecretText passphrase;
  if (!quillet::ReadPassphraseLine(passphrase)) {
    std::fputs("SharedPassphrase refused: it must be 32 hexadecimal characters. Nothing changed.\n",
               stderr);
    return kExitRefused;
  }
  DWORD error = quillet::StoreSharedPassphrase(passphrase.View());
  if (error == ERROR_INVALID_DATA) {
    std::fputs("SharedPassphrase refused: it must be 32 hexadecimal characters. Nothing changed.\n",
               stderr);
    return kExitRefused;
  }
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "SharedPassphrase not stored: %s\n", SystemMessage(error).c_str());
    return kExitFailed;
  }
  std::puts("SharedPassphrase stored.");
  return kExitOk;
}

int CheckPassphrase() {
  SecretText passphrase;
  if (!quillet::ReadSharedPassphrase(passphrase)) {
    std::puts("SharedPassphrase not configured.");
    return kExitRefused;
  }
  std::puts("SharedPassphrase configured.");
  return kExitOk;
}

int ClearPassphrase() {
  DWORD error = quillet::ClearSharedPassphrase();
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "SharedPassphrase not cleared: %s\n", SystemMessage(error).c_str());
    return kExitFailed;
  }
  std::puts("SharedPassphrase cleared.");
  return kExitOk;
}

// A package's removal inside an upgrade must leave the settings (the passphrase, the pinned keys
// and the trace's) to the newer package. Windows says so with UPGRADINGPRODUCTCODE, which the
// package's condition reads; an installer that runs the removal as a plain one after registering
// the newer product (Wine's does) is caught here. A plain removal takes them all, so no key of
// ours is left. (Trace files already written stay in their folder: they may be wanted yet.)
int UninstallClear(const char* upgradeCode, const char* productCode) {
  char related[39] = {};
  for (DWORD i = 0; MsiEnumRelatedProductsA(upgradeCode, 0, i, related) == ERROR_SUCCESS; ++i) {
    if (_stricmp(related, productCode) != 0) {
      std::printf("SharedPassphrase kept for %s, installed beside %s.\n", related, productCode);
      return kExitOk;
    }
  }
  const int passphrase = ClearPassphrase();
  const DWORD pins = quillet::ClearServerKeyPins();
  if (pins != ERROR_SUCCESS) {
    std::fprintf(stderr, "Pinned server keys not cleared: %s\n", SystemMessage(pins).c_str());
    return kExitFailed;
  }
  const DWORD trace = quillet::ClearTraceSettings();
  if (trace != ERROR_SUCCESS) {
    std::fprintf(stderr, "Trace settings not cleared: %s\n", SystemMessage(trace).c_str());
    return kExitFailed;
  }
  return passphrase;
}

// The number a support call asks for first, and whether this is a tagged release or which
// commit it was built from: "QuilletConfig 3.1.0 (build: 3.1.0, untagged build from commit ...)".
int PrintVersion() {
  std::printf("QuilletConfig %s (build: %s)\n", quillet::kQuilletVersionText,
              quillet::kQuilletBuildText);
  return kExitOk;
}

// The words after "trace" as the command line holds them: a folder's name may have characters
// the 8-bit argv cannot carry.
int RunTraceCommand() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    std::fprintf(stderr, "QuilletConfig trace: the command line cannot be read: %s\n",
                 SystemMessage(GetLastError()).c_str());
    return kExitFailed;
  }
  std::vector<std::wstring> after(words + std::min(count, 2), words + count);
  LocalFree(words);
  const int code = TraceCommand(after);
  if (code == kExitUsage) PrintUsage();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  struct Command {
    const char* name;
    int (*run)();
  };
  static constexpr Command kCommands[] = {
      {"set-passphrase", SetPassphrase},
      {"check-passphrase", CheckPassphrase},
      {"clear-passphrase", ClearPassphrase},
      {"unpin-server-keys", UnpinServerKeys},
      {"show-pinned-keys", ShowPinnedKeys},
      {"version", PrintVersion},
  };
  if (argc == 4 && std::strcmp(argv[1], "uninstall-clear") == 0) {
    return UninstallClear(argv[2], argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], "pin-server-key") == 0) return PinServerKey(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "pin-server-key") == 0 &&
      std::strcmp(argv[3], "--expect") == 0) {
    return PinServerKey(argv[2], argv[4]);
  }
  if (argc >= 2 && std::strcmp(argv[1], "trace") == 0) return RunTraceCommand();
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "check-server") == 0) {
    const bool passwordFromInput = argc == 4 && std::strcmp(argv[3], "--password-stdin") == 0;
    if (argc == 3 || passwordFromInput) return CheckServer(argv[2], passwordFromInput);
  }
  if (argc == 2) {
    for (const Command& command : kCommands)
      if (std::strcmp(argv[1], command.name) == 0) return command.run();
  }
  PrintUsage();
  return kExitUsage;
}
