// ChildProcess: a program run by a test, standard input and output on pipes, every wait bounded.
#pragma once

#include <windows.h>

#include <string>

#include "framework/scoped_handle.h"

namespace quillet::testing {

// Start once. Standard output and standard error share one pipe, read without blocking, so no
// wait outlasts its limit; the destructor ends a child still running.
//
//   ChildProcess child;
//   if (!child.Start(L"cscript.exe //nologo \"Z:\\a.js\"")) return Fail(child.GetErrorText());
//   child.CloseInput();
//   const DWORD code = child.WaitForExit();
class ChildProcess {
 public:
  // What WaitForExit says when the child did not end in time or never started.
  static constexpr DWORD kNoExitCode = 0xFFFFFFFF;
  static constexpr DWORD kDefaultLimit = 60000;

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The command line is the program (quoted where its path has spaces) and its arguments.
  bool Start(const std::wstring& commandLine);
  bool Start(const std::string& commandLine);
  // Writes text (if any) to the child's standard input and closes it.
  bool WriteInput(const std::string& text);
  void CloseInput() { input_.reset(); }
  // Reads output until a line starts with prefix; that line, or empty when none came in time.
  std::string WaitForLine(const std::string& prefix, DWORD limit = kDefaultLimit);
  // Waits for the exit, reading output meanwhile; the exit code, or kNoExitCode when the child
  // did not end in time (it is then ended).
  DWORD WaitForExit(DWORD limit = kDefaultLimit);
  // Everything the child printed so far.
  const std::string& Output() const { return output_; }
  // Why Start failed.
  std::string GetErrorText() const { return error_; }

 private:
  bool ReadAvailable();
  void End();

  ScopedHandle process_;
  ScopedHandle input_;
  ScopedHandle output_pipe_;
  std::string output_;
  size_t scanned_ = 0;
  std::string error_;
};

}  // namespace quillet::testing
