// RunQuilletConfig: QuilletConfig.exe of this build, run as a child by the tests.
#pragma once

#include <windows.h>

#include <string>

namespace quillet::testing {

// One run of QuilletConfig.exe: its exit code and everything it wrote.
struct ToolRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Runs QuilletConfig.exe of the build this test program belongs to (the program is
// <build>\tests\SUBSYSTEM\, the tool <build>\tools\config\) with the arguments, writes input
// to its standard input and waits for it, within the child's limits.
ToolRun RunQuilletConfig(const std::string& arguments, const std::string& input = std::string());

}  // namespace quillet::testing
