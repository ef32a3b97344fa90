// SerialPair: the pair helper started from the test, and its state files read back.
#include "pinpad/serial_pair.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace quillet::testing {
namespace {

constexpr int kLifetimeSeconds = 120;
constexpr DWORD kStartLimit = 10000;
constexpr DWORD kStopLimit = 5000;
constexpr DWORD kPoll = 5;

// A Linux path as the Wine program sees it, through drive Z.
std::string WindowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Environment(const char* name) {
  char value[MAX_PATH * 2] = {};
  const DWORD size = GetEnvironmentVariableA(name, value, sizeof value);
  return size > 0 && size < sizeof value ? std::string(value) : std::string();
}

}  // namespace

SerialPair::SerialPair(int firstPort) {
  // wine-run puts the prefix into the environment; Wine passes it on to its programs.
  const std::string prefix = Environment("WINEPREFIX");
  if (prefix.empty()) {
    error_ = "WINEPREFIX is not set: the pair is made in the prefix of a Wine run";
    return;
  }
  static int serial = 0;
  const std::string stateUnix = prefix + "/quillet-pairs/" +
                                std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++serial);
  const std::string command = Quoted(WindowsPath(QUILLET_PTY_PAIR_SCRIPT)) + " " +
                              Quoted(stateUnix) + " " + Quoted(prefix + "/dosdevices") + " " +
                              std::to_string(firstPort) + " " + std::to_string(kLifetimeSeconds);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::string writable = command;
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    error_ = "cannot start " + command + ", error " + std::to_string(GetLastError());
    return;
  }
  // Wine hands a Linux program no process to wait for; the state files tell how it goes. What
  // it leaves in the process information is not ours: a "thread handle" there can be the value
  // of one of this process's own handles (the registry's, say), so nothing in it is closed.
  stateDir_ = WindowsPath(stateUnix);

  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kStartLimit) {
    if (Exists(stateDir_ + "\\failed")) {
      error_ = "the pair helper failed: " + ReadAll(stateDir_ + "\\failed");
      return;
    }
    std::istringstream ports(ReadAll(stateDir_ + "\\ports"));
    if (ports >> hostPort_ >> padPort_) return;
    hostPort_ = padPort_ = 0;
    Sleep(kPoll);
  }
  error_ = "the pair helper named no ports within " + std::to_string(kStartLimit) + " ms";
}

SerialPair::~SerialPair() {
  if (stateDir_.empty()) return;
  { std::ofstream stop(stateDir_ + "\\stop"); }
  const DWORD start = GetTickCount();
  while (!Exists(stateDir_ + "\\stopped") && GetTickCount() - start < kStopLimit) Sleep(kPoll);
  for (const char* name : {"ports", "failed", "stop", "stopped", "socat.log"}) {
    DeleteFileA((stateDir_ + "\\" + name).c_str());
  }
  RemoveDirectoryA(stateDir_.c_str());
  // The folder of all pairs goes with the last of them; while others use it, this fails.
  RemoveDirectoryA(stateDir_.substr(0, stateDir_.rfind('\\')).c_str());
}

}  // namespace quillet::testing
