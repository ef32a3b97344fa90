// ServerProcess: QuilletPayServer.exe started as a second process, its console read back.
#pragma once

#include <windows.h>

#include <string>

#include "framework/scoped_handle.h"

namespace quillet::testing {

// Starts the standalone server (built beside the tests) with the given options, standard input
// and output on pipes. Every wait is bounded; the destructor ends a server still running.
class ServerProcess {
 public:
  ~ServerProcess();

  bool Start(const std::string& options);
  // Writes text to the server's standard input and closes it.
  bool WriteInput(const std::string& text);
  // Reads output until a line starts with prefix; that line, or empty when none came in time.
  std::string WaitForLine(const std::string& prefix, DWORD limit = 20000);
  // Waits for the exit; the exit code, or -1 when it did not end in time (it is then ended).
  int WaitForExit(DWORD limit = 20000);
  // Everything the server printed so far.
  const std::string& Output() const { return output_; }

 private:
  bool ReadAvailable();

  ScopedHandle process_;
  ScopedHandle input_;
  ScopedHandle output_pipe_;
  std::string output_;
  size_t scanned_ = 0;
};

}  // namespace quillet::testing
