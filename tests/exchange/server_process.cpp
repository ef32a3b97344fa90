// ServerProcess: CreateProcess with piped standard handles, bounded reads of the output.
#include "exchange/server_process.h"

#include <vector>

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

ServerProcess::~ServerProcess() {
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
  }
}

bool ServerProcess::Start(const std::string& options) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ScopedHandle childIn, childOut;
  if (!CreatePipe(childIn.put(), input_.put(), &inherit, 0)) return false;
  if (!CreatePipe(output_pipe_.put(), childOut.put(), &inherit, 0)) return false;
  SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_pipe_.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.get();
  startup.hStdOutput = childOut.get();
  startup.hStdError = childOut.get();
  std::string commandLine = "\"";
  commandLine += ServerPath();
  commandLine += "\" ";
  commandLine += options;
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  return true;
}

bool ServerProcess::WriteInput(const std::string& text) {
  DWORD written = 0;
  const bool ok = WriteFile(input_.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                            nullptr) &&
                  written == text.size();
  input_.reset();
  return ok;
}

bool ServerProcess::ReadAvailable() {
  DWORD waiting = 0;
  if (!PeekNamedPipe(output_pipe_.get(), nullptr, 0, nullptr, &waiting, nullptr)) return false;
  if (waiting == 0) return true;
  std::vector<char> buffer(waiting);
  DWORD read = 0;
  if (!ReadFile(output_pipe_.get(), buffer.data(), waiting, &read, nullptr)) return false;
  output_.append(buffer.data(), read);
  return true;
}

std::string ServerProcess::WaitForLine(const std::string& prefix, DWORD limit) {
  const DWORD start = GetTickCount();
  for (;;) {
    const bool open = ReadAvailable();
    size_t end;
    while ((end = output_.find('\n', scanned_)) != std::string::npos) {
      std::string line = output_.substr(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    }
    if (!open || GetTickCount() - start > limit) return std::string();
    Sleep(5);
  }
}

int ServerProcess::WaitForExit(DWORD limit) {
  if (WaitForSingleObject(process_.get(), limit) != WAIT_OBJECT_0) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
    return -1;
  }
  ReadAvailable();
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return static_cast<int>(code);
}

}  // namespace quillet::testing
