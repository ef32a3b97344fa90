// ServerProcess: QuilletPayServer.exe started as a second process, its console read back.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/child_process.h"

namespace quillet::testing {

// Starts the standalone server (built beside the tests) with the given options, standard input
// and output on pipes. Every wait is bounded; the destructor ends a server still running.
class ServerProcess {
 public:
  bool Start(const std::string& options);
  // Writes text to the server's standard input and closes it.
  bool WriteInput(const std::string& text) { return child_.WriteInput(text); }
  // Reads output until a line starts with prefix; that line, or empty when none came in time.
  std::string WaitForLine(const std::string& prefix, DWORD limit = 20000) {
    return child_.WaitForLine(prefix, limit);
  }
  // Waits for the exit; the exit code, or -1 when it did not end in time (it is then ended).
  int WaitForExit(DWORD limit = 20000) { return static_cast<int>(child_.WaitForExit(limit)); }
  // Everything the server printed so far.
  const std::string& Output() const { return child_.Output(); }

 private:
  ChildProcess child_;
};

}  // namespace quillet::testing
