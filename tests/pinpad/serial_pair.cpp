// SerialPair: the pair helper started from the test, and its state files read back.
#include "tests/pinpad/serial_pair.h"

#include <windows.h>

#include <cstdio>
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

// Removes a state directory and whatever is in it (the helper's files, links it left).
void RemoveStateDir(const std::string& dir) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") DeleteFileA((dir + "\\" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(dir.c_str());
}

// A directory for one pair that no other pair has had. Wine hands out the same process ids
// again after every wineserver restart, so a name made of the id and a count alone meets the
// directory of a run that was killed, and its files (ports, stopped) would be read as this
// pair's. The time makes a repeat unlikely; creating it, which fails for a name that exists,
// makes it impossible.
std::string NewStateDir(const std::string& parentUnix) {
  static int serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made again on every attempt: the last pair of another program may have just removed it.
    CreateDirectoryA(WindowsPath(parentUnix).c_str(), nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "%lu-%d-%08lx%08lx",
                  static_cast<unsigned long>(GetCurrentProcessId()), ++serial,
                  static_cast<unsigned long>(now.dwHighDateTime),
                  static_cast<unsigned long>(now.dwLowDateTime));
    const std::string dir = parentUnix + "/" + name;
    if (CreateDirectoryA(WindowsPath(dir).c_str(), nullptr)) return dir;
  }
  return std::string();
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
  const std::string stateUnix = NewStateDir(prefix + "/quillet-pairs");
  if (stateUnix.empty()) {
    error_ = "cannot make a state directory under " + prefix + "/quillet-pairs, error " +
             std::to_string(GetLastError());
    return;
  }
  const std::string command = Quoted(WindowsPath(QUILLET_PTY_PAIR_SCRIPT)) + " " +
                              Quoted(stateUnix) + " " + Quoted(prefix + "/dosdevices") + " " +
                              std::to_string(firstPort) + " " + std::to_string(kLifetimeSeconds);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  std::string writable = command;
  stateDir_ = WindowsPath(stateUnix);
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    error_ = "cannot start " + command + ", error " + std::to_string(GetLastError());
    return;
  }
  // Wine hands a Linux program no process to wait for; the state files tell how it goes. What
  // it leaves in the process information is not ours: a "thread handle" there can be the value
  // of one of this process's own handles (the registry's, say), so nothing in it is closed.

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
  // A helper that ended by itself (its lifetime over) has taken its directory with it.
  if (Exists(stateDir_)) {
    { std::ofstream stop(stateDir_ + "\\stop"); }
    const DWORD start = GetTickCount();
    while (Exists(stateDir_) && !Exists(stateDir_ + "\\stopped") &&
           GetTickCount() - start < kStopLimit) {
      Sleep(kPoll);
    }
  }
  RemoveStateDir(stateDir_);
  // The folder of all pairs goes with the last of them; while others use it, this fails.
  RemoveDirectoryA(stateDir_.substr(0, stateDir_.rfind('\\')).c_str());
}

}  // namespace quillet::testing
