// QuilletConfig.exe: sets, checks and clears the machine's SharedPassphrase setting, and names its
// release.
//
//   QuilletConfig set-passphrase     reads one line from standard input and stores it protected
//   QuilletConfig check-passphrase   says whether a valid value is set (never the value)
//   QuilletConfig clear-passphrase   removes the value
//   QuilletConfig version            prints the release and the build text on one line
//   QuilletConfig uninstall-clear UPGRADECODE PRODUCTCODE
//                                    what the installer package runs when it is removed: clears
//                                    the setting unless another product of that upgrade code is
//                                    installed (the newer package of an upgrade, which keeps it)
//
// Exit codes: 0 done (check: a valid value is set); 1 check: not configured, set: the value was
// refused and nothing changed; 2 usage; 3 the setting could not be read or written (for
// example, no right to change the machine's settings).
#include <windows.h>
#include <msi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "quillet_version.h"
#include "security/passphrase_input.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"

namespace {

using quillet::SecretText;

enum ExitCode : int { kExitOk = 0, kExitRefused = 1, kExitUsage = 2, kExitFailed = 3 };

void PrintUsage() {
  std::fputs(
      "usage: QuilletConfig set-passphrase | check-passphrase | clear-passphrase | version\n"
      "  set-passphrase reads the 32 hexadecimal characters from standard input.\n",
      stderr);
}

std::string SystemMessage(DWORD error) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  std::string message = n > 0 ? text : "system error";
  return message + " (" + std::to_string(error) + ")";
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

// A package's removal inside an upgrade must leave the setting to the newer package. Windows says
// so with UPGRADINGPRODUCTCODE, which the package's condition reads; an installer that runs the
// removal as a plain one after registering the newer product (Wine's does) is caught here.
int UninstallClear(const char* upgradeCode, const char* productCode) {
  char related[39] = {};
  for (DWORD i = 0; MsiEnumRelatedProductsA(upgradeCode, 0, i, related) == ERROR_SUCCESS; ++i) {
    if (_stricmp(related, productCode) != 0) {
      std::printf("SharedPassphrase kept for %s, installed beside %s.\n", related, productCode);
      return kExitOk;
    }
  }
  return ClearPassphrase();
}

// The number a support call asks for first, and whether this is a tagged release or which
// commit it was built from: "QuilletConfig 3.1.0 (build: 3.1.0, untagged build from commit ...)".
int PrintVersion() {
  std::printf("QuilletConfig %s (build: %s)\n", quillet::kQuilletVersionText,
              quillet::kQuilletBuildText);
  return kExitOk;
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
      {"version", PrintVersion},
  };
  if (argc == 4 && std::strcmp(argv[1], "uninstall-clear") == 0) {
    return UninstallClear(argv[2], argv[3]);
  }
  if (argc == 2) {
    for (const Command& command : kCommands)
      if (std::strcmp(argv[1], command.name) == 0) return command.run();
  }
  PrintUsage();
  return kExitUsage;
}
