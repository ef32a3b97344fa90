// ServerProcess: the standalone server's command line, from where the build puts it.
#include "tests/exchange/server_process.h"

namespace quillet::testing {
namespace {

// The server's path beside this test program, as the build lays the two out.
std::string ServerPath() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path = self;
  path.erase(path.find_last_of("\\/") + 1);
  for (char c : std::string(QUILLET_PAYSERVER_FROM_TESTS)) path += c == '/' ? '\\' : c;
  return path;
}

}  // namespace

bool ServerProcess::Start(const std::string& options) {
  std::string commandLine = "\"";
  commandLine += ServerPath();
  commandLine += "\" ";
  commandLine += options;
  return child_.Start(commandLine);
}

}  // namespace quillet::testing
