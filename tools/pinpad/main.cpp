// QuilletPinPadSim.exe: the simulated PIN pad on a COM port, for demos and integration work.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/server_address.h"
#include "tools/pinpad/simulated_pin_pad.h"
#include "tools/pinpad/working_keys_file.h"

namespace {

constexpr char kUsage[] =
    "usage: QuilletPinPadSim --port N [options]\n"
    "  --port N               the pad's COM port (1-255); the control uses the other end of the\n"
    "                         null-modem pair\n"
    "  --max-commands N       stop after N commands (default: run until Ctrl+C)\n"
    "  --serial TEXT          serial number (default QPAD1234567890, merchant 70123456)\n"
    "  --track TEXT           the card track a swipe gives, sentinels included\n"
    "  --account A|S          the account the customer picks: A chequing, S savings\n"
    "  --pin-block HEX        the PIN block of the PIN entry reply (16 characters)\n"
    "  --tip CENTS            the tip the customer enters when asked for one (default 150)\n"
    "  --mac-key K, --pin-key K, --field-key K   the working keys the pad starts with (in\n"
    "                         place of those its keys file kept)\n"
    "  --keys-file FILE       keep the working keys in FILE (default: \"QuilletPinPadSim working\n"
    "                         keys\" in %LOCALAPPDATA%\\Quillet Simulators), read at start\n"
    "  --reset-keys           start from the default working keys (or those given above)\n"
    "For one command code C (S01, S09, S20, S66, S70, S71, S95):\n"
    "  --status C=LIST        statuses of its answers in turn, e.g. S20=01,01,00\n"
    "  --delay C=MS           wait MS milliseconds before replying (a swipe, the PIN typed)\n"
    "  --never-ack C          take its packets and say nothing\n"
    "  --nak C=N              answer its first N packets with NAK\n"
    "  --bad-check C=N        send its first N replies with a wrong check byte (a large N:\n"
    "                         every reply and every retransmission)\n"
    "  --no-retransmit C      never send a reply again after the host's NAK\n"
    "  --silent C             acknowledge it and never reply\n"
    "  --cancel-on-pad C      the customer presses CANCEL when the delay is over (status 03)\n"
    "  --no-stx C             send its replies without their STX\n"
    "  --endless-body C       send its reply's STX and body, then more body without end, no ETX\n"
    "  --ack-flood C          after its ACK, send ACK after ACK instead of a reply\n"
    "  --long-reply C=N       pad its reply packet to N bytes, with a right check byte\n"
    "  --answer-as C=D        answer it with command D's reply (an ACK-only command gets that\n"
    "                         reply instead of its ACK)\n"
    "The streams go at about the line's pace until the host sends again or the pad stops.\n";

// Carries the stop request from the console handler, which Windows calls on a thread of its own,
// to the loop in main.
HANDLE g_stop = nullptr;

// Returning TRUE for Ctrl+C and Ctrl+Break keeps the default handler from ending the process, so
// main can still stop the pad in order.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  SetEvent(g_stop);
  return TRUE;
}

bool ReadNumber(const std::string& text, long low, long high, long& out) {
  const std::optional<std::int32_t> value = quillet::ReadWholeNumber(
      text, static_cast<std::int32_t>(low), static_cast<std::int32_t>(high));
  if (!value) return false;
  out = *value;
  return true;
}

// "S20=01,01,00" into the code and the text after "=".
bool SplitAssignment(const std::string& text, std::string& code, std::string& value) {
  // Only the first "=" splits, so the value may hold more of them or be empty, but the code may
  // not be empty.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  code = text.substr(0, equals);
  value = text.substr(equals + 1);
  return true;
}

// Empty items are kept: "01,,00" gives three items, and empty text gives one empty item.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // For the last item comma is npos, and the huge count is cut by substr to what is left: in
    // "01,01,00" the last start is 6, giving "00".
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Returns the exit code 2 for a bad command line, so main can return the call directly; a port
// that does not open gives 1.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "QuilletPinPadSim: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

struct Options {
  long port = 0;
  long maxCommands = 0;
  quillet::SimPadState state;
  std::string keysFile = quillet::DefaultWorkingKeysFile("QuilletPinPadSim");
  bool resetKeys = false;  // --reset-keys, or a key given on the command line
  std::vector<std::pair<std::string, quillet::SimCommandScript>> scripts;

  // Finds or creates the script of a code, so several options for one code add up in a single
  // script. A new code may move the vector's storage, so use the reference before asking for
  // another code.
  quillet::SimCommandScript& Script(const std::string& code) {
    for (auto& entry : scripts) {
      if (entry.first == code) return entry.second;
    }
    scripts.emplace_back(code, quillet::SimCommandScript{});
    return scripts.back().second;
  }
};

using quillet::SimCommandScript;
using quillet::SimPadState;

// The member pointer lets one loop in ApplyOption fill whichever text field the option names; a
// new text option needs just a table row.
struct TextOption {
  const char* name;
  std::string SimPadState::*field;
  size_t requiredSize;  // 0: any
};

constexpr TextOption kTextOptions[] = {
    {"--serial", &SimPadState::serialNumber, 0},  {"--track", &SimPadState::cardTrack, 0},
    {"--account", &SimPadState::accountKey, 1},   {"--pin-block", &SimPadState::pinBlock, 16},
    {"--tip", &SimPadState::tipCents, 0},         {"--mac-key", &SimPadState::macKey, 0},
    {"--pin-key", &SimPadState::pinKey, 0},       {"--field-key", &SimPadState::fieldKey, 0},
};

// Options that name a command code and switch one misbehaviour on for it.
struct FlagOption {
  const char* name;
  bool SimCommandScript::*field;
};

// The value of these options is the bare command code, with no "=", so ApplyOption must try them
// before it splits the value.
constexpr FlagOption kFlagOptions[] = {
    {"--never-ack", &SimCommandScript::neverAck},
    {"--silent", &SimCommandScript::silentAfterAck},
    {"--cancel-on-pad", &SimCommandScript::cancelOnPad},
    {"--no-retransmit", &SimCommandScript::neverRetransmit},
    {"--no-stx", &SimCommandScript::withoutStx},
    {"--endless-body", &SimCommandScript::endlessBody},
    {"--ack-flood", &SimCommandScript::ackFlood},
};

// C=N options: a count or a time for one command code.
bool ApplyNumber(const std::string& option, SimCommandScript& script, long number) {
  // ApplyOption has already held the number to 0-600000, so none of these casts loses anything. An
  // option name that matches nothing in the chain ends here as false.
  if (option == "--delay") {
    script.replyDelayMs = static_cast<DWORD>(number);
  } else if (option == "--nak") {
    script.nakPackets = static_cast<int>(number);
  } else if (option == "--bad-check") {
    script.badCheckReplies = static_cast<int>(number);
  } else if (option == "--long-reply") {
    script.replyLength = static_cast<size_t>(number);
  } else {
    return false;
  }
  return true;
}

// One option with its value; false when it is not one of ours or its value is wrong.
bool ApplyOption(const std::string& option, const std::string& value, Options& options) {
  if (option == "--port") return ReadNumber(value, 1, 255, options.port);
  if (option == "--max-commands") return ReadNumber(value, 1, 1000000, options.maxCommands);
  if (option == "--keys-file") {
    options.keysFile = value;
    return !value.empty();
  }
  for (const TextOption& text : kTextOptions) {
    if (option != text.name) continue;
    options.state.*text.field = value;
    if (option.size() > 4 && option.compare(option.size() - 4, 4, "-key") == 0) {
      options.resetKeys = true;
    }
    return text.requiredSize == 0 || value.size() == text.requiredSize;
  }
  for (const FlagOption& flag : kFlagOptions) {
    if (option != flag.name) continue;
    options.Script(value).*flag.field = true;
    return true;
  }
  std::string code, setting;
  if (!SplitAssignment(value, code, setting)) return false;
  if (option == "--status") {
    options.Script(code).statuses = SplitList(setting);
    return true;
  }
  if (option == "--answer-as") {
    options.Script(code).answerAs = setting;
    return setting.size() == 3;
  }
  long number = 0;
  return ReadNumber(setting, 0, 600000, number) && ApplyNumber(option, options.Script(code), number);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--reset-keys") {
      options.resetKeys = true;
      continue;
    }
    if (i + 1 >= argc) return Usage("missing value for " + option);
    if (!ApplyOption(option, argv[++i], options)) return Usage("bad option " + option);
  }
  if (options.port == 0) return Usage("--port is required");

  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  quillet::SimulatedPinPad pad;
  pad.SetState(options.state);
  pad.SetKeysFile(options.keysFile, options.resetKeys);
  for (const auto& [code, script] : options.scripts) pad.SetScript(code, script);
  pad.SetLog([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!pad.Start(static_cast<int>(options.port), static_cast<int>(options.maxCommands))) {
    std::fprintf(stderr, "QuilletPinPadSim: %s\n", pad.GetErrorText().c_str());
    return 1;
  }
  if (!options.keysFile.empty()) {
    std::printf("working keys kept in %s\n", options.keysFile.c_str());
  }
  std::printf("ready on COM%ld\n", options.port);
  std::fflush(stdout);
  // Until Ctrl+C, or until the pad has answered its last allowed command.
  while (WaitForSingleObject(g_stop, 50) == WAIT_TIMEOUT) {
    if (pad.WaitUntilFinished(0)) break;
  }
  pad.Stop();
  std::printf("stopped\n");
  return 0;
}
