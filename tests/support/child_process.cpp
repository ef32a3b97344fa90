// ChildProcess: CreateProcess with piped standard handles, polled reads of the output.
#include "tests/support/child_process.h"

#include <vector>

#include "framework/text.h"

namespace quillet::testing {
namespace {

// A child ended by force gets this long to go before we stop waiting for it.
constexpr DWORD kEndLimit = 5000;
constexpr DWORD kPollInterval = 5;

}  // namespace

ChildProcess::~ChildProcess() {
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) End();
}

bool ChildProcess::Start(const std::string& commandLine) { return Start(ToWide(commandLine)); }

bool ChildProcess::Start(const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ScopedHandle childIn, childOut;
  if (!CreatePipe(childIn.put(), input_.put(), &inherit, 0) ||
      !CreatePipe(output_pipe_.put(), childOut.put(), &inherit, 0)) {
    error_ = "CreatePipe failed, error " + std::to_string(GetLastError());
    return false;
  }
  // Only the child's ends are inherited, and our copies of them close when Start returns, so the
  // output pipe breaks once the child (and anything it handed its ends to) is gone.
  SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_pipe_.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.get();
  startup.hStdOutput = childOut.get();
  startup.hStdError = childOut.get();
  // CreateProcessW may write into the command line it is given.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    const DWORD error = GetLastError();
    error_ = "cannot start " + ToAnsi(commandLine) + ", error " + std::to_string(error);
    return false;
  }
  ScopedHandle thread(info.hThread);
  process_.reset(info.hProcess);
  return true;
}

bool ChildProcess::WriteInput(const std::string& text) {
  DWORD written = 0;
  const bool ok = text.empty() || (WriteFile(input_.get(), text.data(),
                                             static_cast<DWORD>(text.size()), &written, nullptr) &&
                                   written == text.size());
  input_.reset();
  return ok;
}

// Appends whatever the pipe holds now without blocking; false once the pipe is broken.
bool ChildProcess::ReadAvailable() {
  for (;;) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(output_pipe_.get(), nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting == 0) return true;
    std::vector<char> buffer(waiting);
    DWORD read = 0;
    if (!ReadFile(output_pipe_.get(), buffer.data(), waiting, &read, nullptr)) return false;
    output_.append(buffer.data(), read);
  }
}

std::string ChildProcess::WaitForLine(const std::string& prefix, DWORD limit) {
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
    Sleep(kPollInterval);
  }
}

DWORD ChildProcess::WaitForExit(DWORD limit) {
  if (!process_) return kNoExitCode;
  const DWORD start = GetTickCount();
  // Reading while we wait keeps a child that prints more than the pipe holds from stalling.
  while (WaitForSingleObject(process_.get(), kPollInterval) != WAIT_OBJECT_0) {
    ReadAvailable();
    if (GetTickCount() - start > limit) {
      End();
      return kNoExitCode;
    }
  }
  ReadAvailable();
  DWORD code = kNoExitCode;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void ChildProcess::End() {
  TerminateProcess(process_.get(), 1);
  WaitForSingleObject(process_.get(), kEndLimit);
}

}  // namespace quillet::testing
