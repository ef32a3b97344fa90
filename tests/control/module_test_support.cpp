// Windows paths, programs run to their end, and the module registered for a whole test program.
#include "tests/control/module_test_support.h"

#include "framework/text.h"
#include "tests/support/child_process.h"

namespace quillet::testing {

// Turns /tmp/a.ocx into Z:\tmp\a.ocx. The drive is simply put in front, so path has to be
// absolute.
std::wstring WindowsPath(const char* path) {
  std::wstring out = L"Z:" + ToWide(path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

std::wstring ModulePath() { return WindowsPath(QUILLET_OCX_FILE); }

DWORD RunProgram(const std::wstring& commandLine, std::string* output) {
  ChildProcess program;
  if (!program.Start(commandLine)) return ChildProcess::kNoExitCode;
  // Closed before the wait, so that a program reading its input meets the end of it instead of
  // blocking WaitForExit.
  program.CloseInput();
  const DWORD code = program.WaitForExit();
  *output += program.Output();
  return code;
}

DWORD Regsvr32(bool unregister, const std::wstring& module) {
  std::string output;
  // The quotes keep a module path with spaces in one argument.
  return RunProgram(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" +
                        module + L"\"",
                    &output);
}

void RegisteredModule::SetUp() {
  ASSERT_EQ(Regsvr32(false), 0u) << "regsvr32 " << ToAnsi(ModulePath());
}

// The exit code is dropped: a failed unregistration does not fail the run.
void RegisteredModule::TearDown() { Regsvr32(true); }

}  // namespace quillet::testing
