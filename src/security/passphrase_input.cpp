// Reading SharedPassphrase (or another secret) from standard input without echo and without a
// buffered copy.
#include "security/passphrase_input.h"

#include <windows.h>

#include <cstdio>

#include "core/wiped_text.h"

namespace quillet {
namespace {

// Turns off the console's echo while the value is typed, if standard input is a console.
class ConsoleEchoOff {
 public:
  ConsoleEchoOff(HANDLE input, const char* prompt) : input_(input) {
    if (!GetConsoleMode(input_, &mode_)) return;
    active_ = SetConsoleMode(input_, mode_ & ~ENABLE_ECHO_INPUT) != 0;
    if (active_) std::fputs(prompt, stderr);
  }
  ~ConsoleEchoOff() {
    if (!active_) return;
    SetConsoleMode(input_, mode_);
    std::fputs("\n", stderr);
  }
  ConsoleEchoOff(const ConsoleEchoOff&) = delete;
  ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD mode_ = 0;
  bool active_ = false;
};

}  // namespace

bool ReadPassphraseLine(SecretText& line) { return ReadSecretLine("SharedPassphrase: ", line); }

bool ReadSecretLine(const char* prompt, SecretText& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  ConsoleEchoOff echoOff(input, prompt);
  char buffer[kMaxPassphraseLine + 1];
  size_t length = 0;
  bool ended = false;
  while (!ended && length <= kMaxPassphraseLine) {
    char c;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) break;
    if (c == '\n') {
      ended = true;
    } else {
      buffer[length++] = c;
    }
  }
  bool fits = length <= kMaxPassphraseLine;
  if (fits) {
    if (length > 0 && buffer[length - 1] == '\r') --length;
    line.Assign(buffer, length);
  }
  WipeBytes(buffer, sizeof(buffer));
  return fits;
}

}  // namespace quillet
