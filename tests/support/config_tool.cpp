// RunQuilletConfig: the tool beside the test program's build, on pipes.
#include "tests/support/config_tool.h"

#include "tests/support/child_process.h"

namespace quillet::testing {
namespace {

std::string ToolPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  for (int up = 0; up < 3; ++up) self.erase(self.find_last_of("\\/"));
  return self + "\\tools\\config\\QuilletConfig.exe";
}

}  // namespace

ToolRun RunQuilletConfig(const std::string& arguments, const std::string& input) {
  std::string commandLine = "\"";
  commandLine.append(ToolPath()).append("\" ").append(arguments);
  ChildProcess tool;
  ToolRun run;
  if (!tool.Start(commandLine)) {
    run.output = tool.GetErrorText();
    return run;
  }
  tool.WriteInput(input);
  run.exitCode = tool.WaitForExit();
  run.output = tool.Output();
  return run;
}

}  // namespace quillet::testing
