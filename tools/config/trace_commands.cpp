// QuilletConfig's trace commands, over the control's own trace settings (trace/trace_settings.h).
#include "trace_commands.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "quillet_version.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"
#include "security/server_key_pins.h"
#include "system_message.h"
#include "trace/trace_settings.h"

namespace quillet::config {
namespace {

#if defined(_WIN64)
// Settled when the tool is compiled and shown in the support summary, so it tells the width of
// this tool's build.
constexpr char kWidth[] = "64-bit";
#else
constexpr char kWidth[] = "32-bit";
#endif

// A trace file's whole name must stay within MAX_PATH: the folder leaves room for a separator
// and the longest name the writer makes (Quillet-YYYYMMDD-HHMMSSmmm-PROCESS-NNNN.log).
constexpr size_t kMaxFolderLength = MAX_PATH - 64;
// Files are copied through one buffer of 65536 bytes, so memory use does not grow with the size of
// a trace file.
constexpr DWORD kCopyChunk = 64 * 1024;

// For messages and the summary only: paths handed to the system stay wide, so a character the
// 8-bit text cannot carry spoils what is shown but not which file is opened.
std::string Narrow(const std::wstring& text) { return ToAnsi(text); }

// Only prints the reason. Each caller still has to return false or kExitUsage itself, and
// kExitUsage is what makes RunTraceCommand print the usage text after it.
void Refuse(const std::string& why) {
  std::fprintf(stderr, "QuilletConfig trace: %s\n", why.c_str());
}

// Ignores letter case, and is used for the level words alone: "FULL" is taken, while verbs and
// options are compared exactly, so "--Files" is an unknown option.
bool SameWord(const std::wstring& word, const wchar_t* expected) {
  return _wcsicmp(word.c_str(), expected) == 0;
}

// A number in decimal digits alone, from low to high.
bool ParseNumber(const std::wstring& text, DWORD low, DWORD high, DWORD& value) {
  // Ten digits reach 9999999999 at most, which unsigned long long holds, so the sum below cannot
  // overflow. The limit counts leading zeros too: "00000016384" has eleven characters and is
  // refused although its value is in range.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<unsigned>(c - L'0');
  }
  // The range is checked before the value is narrowed to a DWORD. The other way round, 4294967296
  // would become 0 and the check would judge the wrong number. value is left as it was on every
  // refusal.
  if (number < low || number > high) return false;
  value = static_cast<DWORD>(number);
  return true;
}

bool IsDevicePath(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// X:\... or \\server\share...
bool IsAbsoluteFolder(const std::wstring& path) {
  // The backslash after the colon matters: "C:Trace" is relative to the current folder of drive C,
  // so it is not a whole path.
  if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') {
    return true;
  }
  if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\' || IsDevicePath(path)) return false;
  // Looks for the backslash that ends the server's name. In \\pos\logs it is at 5, so the server
  // is "pos" and the share starts at 6. share > 2 refuses an empty server name, and the tests
  // after it refuse a missing or empty share name.
  const size_t share = path.find(L'\\', 2);
  return share != std::wstring::npos && share > 2 && share + 1 < path.size() &&
         path[share + 1] != L'\\';
}

// The folder as it will be stored: forward slashes as back slashes, no separator at its end.
// It may name environment variables (the value is REG_EXPAND_SZ), but once they are expanded it
// must be a whole path on a drive or a share: a relative folder would land wherever each POS
// program happened to start. Empty means the default folder.
bool ParseFolder(std::wstring text, std::wstring& folder) {
  std::replace(text.begin(), text.end(), L'/', L'\\');
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  if (text.empty()) {
    folder.clear();
    return true;
  }
  for (size_t at = 0; at < text.size(); ++at) {
    const wchar_t c = text[at];
    // The control character test has to come first: wcschr also finds the terminating zero, so a
    // zero character would otherwise count as one of the listed ones. A colon is taken at index 1
    // alone, where a drive letter puts it.
    if (c < 0x20 || std::wcschr(L"<>\"|?*", c) != nullptr || (c == L':' && at != 1)) {
      std::string why =
          "--folder \"" + Narrow(text) +
          "\": a folder's name cannot hold < > \" | ? * or a colon past the drive letter";
      // The command line takes \" for a quote inside the text: "C:\Trace Files\" arrives so.
      if (c == L'"' && at + 1 == text.size()) why += " (in quotes, leave the last \\ off)";
      Refuse(why);
      return false;
    }
  }
  // Expands the text through the same EffectiveFolder that trace on and trace export use later, so
  // the path judged here is the one they will work with. The length limit applies to the expanded
  // path too, since a short variable name can stand for a long folder.
  TraceSettings probe;
  probe.folder = text;
  const std::wstring expanded = probe.EffectiveFolder();
  if (!IsAbsoluteFolder(expanded) || expanded.size() > kMaxFolderLength) {
    Refuse("--folder \"" + Narrow(text) +
           "\": give a whole path on a drive or a share (C:\\...,"
           " \\\\server\\share\\...) of at most " +
           std::to_string(kMaxFolderLength) + " characters");
    return false;
  }
  // The unexpanded text is kept, not the path just checked, so a variable in it stays a variable
  // in the setting.
  folder = text;
  return true;
}

// An option that was not given is an empty optional, and TraceOn then keeps the stored value. A
// folder that is present but empty is something else: it sets the default folder. The level has no
// such state, so a plain "trace on" stores normal even where full was stored before.
struct OnRequest {
  TraceLevel level = TraceLevel::kNormal;
  std::optional<std::wstring> folder;
  std::optional<DWORD> fileBytes;
  std::optional<DWORD> files;
};

// on [normal|full] [--folder PATH] [--file-size BYTES] [--files N], each option once.
bool ParseOn(const std::vector<std::wstring>& words, OnRequest& request) {
  // words[0] is "on". The level can only be the word right after it: in "on --files 5 full" the
  // loop takes --files with 5, then meets "full" where an option should be and refuses it.
  size_t at = 1;
  if (at < words.size() && words[at].rfind(L"--", 0) != 0) {
    if (SameWord(words[at], L"normal")) {
      request.level = TraceLevel::kNormal;
    } else if (SameWord(words[at], L"full")) {
      request.level = TraceLevel::kFull;
    } else {
      Refuse("the level is normal or full, not \"" + Narrow(words[at]) + "\"");
      return false;
    }
    ++at;
  }
  for (; at < words.size(); at += 2) {
    const std::wstring& option = words[at];
    const bool known = option == L"--folder" || option == L"--file-size" || option == L"--files";
    if (!known) {
      Refuse("unknown option \"" + Narrow(option) + "\"");
      return false;
    }
    // A following word that starts with -- counts as a missing value, so "--folder --files 5" is
    // refused instead of storing a folder called "--files". An empty word passes, which is how
    // --folder "" reaches ParseFolder.
    if (at + 1 >= words.size() || words[at + 1].rfind(L"--", 0) == 0) {
      Refuse(Narrow(option) + " needs a value");
      return false;
    }
    const std::wstring& value = words[at + 1];
    // The optionals double as the record of what was already seen, so a repeated option is refused
    // rather than letting the last one win.
    if ((option == L"--folder" && request.folder) ||
        (option == L"--file-size" && request.fileBytes) ||
        (option == L"--files" && request.files)) {
      Refuse(Narrow(option) + " is given twice");
      return false;
    }
    DWORD number = 0;
    if (option == L"--folder") {
      std::wstring folder;
      if (!ParseFolder(value, folder)) return false;
      request.folder = folder;
    } else if (option == L"--file-size") {
      if (!ParseNumber(value, kMinTraceFileBytes, kMaxTraceFileBytes, number)) {
        Refuse("--file-size is a number of bytes from " + std::to_string(kMinTraceFileBytes) +
               " to " + std::to_string(kMaxTraceFileBytes) + ", not \"" + Narrow(value) + "\"");
        return false;
      }
      request.fileBytes = number;
    } else {
      // Only --files can get here, because unknown options were turned away above. An option added
      // to that list needs its own branch before this one, or its value would be read as a number
      // of files.
      if (!ParseNumber(value, kMinTraceFiles, kMaxTraceFiles, number)) {
        Refuse("--files is a number of files from " + std::to_string(kMinTraceFiles) + " to " +
               std::to_string(kMaxTraceFiles) + ", not \"" + Narrow(value) + "\"");
        return false;
      }
      request.files = number;
    }
  }
  return true;
}

// The settings' lines, as trace on, off and show print them and the support summary holds them.
std::string SettingsText(const TraceSettings& settings, bool withStoredFolder) {
  std::string text;
  text += "trace level: " + std::string(TraceLevelName(settings.level)) + "\n";
  text += "trace folder: " + Narrow(settings.EffectiveFolder()) + "\n";
  if (withStoredFolder) {
    // Shown beside the effective folder because the two differ when the setting names variables or
    // is empty and the default applies.
    text +=
        "trace folder as stored: " +
        (settings.folder.empty() ? std::string("(none: the default)") : Narrow(settings.folder)) +
        "\n";
  }
  text += "trace file size: " + std::to_string(settings.fileBytes) + " bytes\n";
  text += "trace files kept: " + std::to_string(settings.files) + "\n";
  return text;
}

// Makes the folder and every folder above it that is missing. Empty when the folder is there
// afterwards; otherwise why not.
std::string MakeFolders(const std::wstring& folder) {
  // Past the drive ("C:\") or the share ("\\server\share\"): those are not ours to make.
  size_t start = 3;
  if (folder.rfind(L"\\\\", 0) == 0) {
    const size_t share = folder.find(L'\\', 2);
    start = share == std::wstring::npos ? folder.size() : folder.find(L'\\', share + 1);
    if (start == std::wstring::npos) start = folder.size();
  }
  for (size_t at = folder.find(L'\\', start); at != std::wstring::npos;
       at = folder.find(L'\\', at + 1)) {
    // The result is ignored on purpose: a parent that exists already, or that this account may not
    // create, need not stop the rest. For C:\a\b\c this tries C:\a and then C:\a\b, and the call
    // below makes the last one.
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  // The error is taken before GetFileAttributesW runs, since that call may replace the thread's
  // last error.
  const DWORD error = CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // What counts is that a folder is there now, not who made it: for an existing folder
  // CreateDirectoryW fails, and this still reports success.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::string();
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) return "it is a file, not a folder";
  // With no attributes to read, "already exists" or "success" would contradict the failure being
  // reported, so both are replaced by the path not found error.
  return SystemMessage(error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS
                           ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                           : error);
}

// Writes a small file into the folder and takes it away again, as this account; a name the
// trace's pattern does not match, so that nothing takes it for a trace file meanwhile.
std::string WriteCheck(const std::wstring& folder) {
  // The process id keeps two runs of the tool at the same moment from using the same file.
  const std::wstring path =
      folder + L"\\quillet-write-check-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // FILE_FLAG_DELETE_ON_CLOSE leaves the removal to the system when the handle closes, so the
  // returns below need no clean-up of their own.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file) return SystemMessage(GetLastError());
  static constexpr char kLine[] = "Quillet trace folder check\r\n";
  DWORD done = 0;
  if (!WriteFile(file.get(), kLine, sizeof kLine - 1, &done, nullptr) || done != sizeof kLine - 1) {
    return SystemMessage(GetLastError());
  }
  return std::string();
}

// Prints the settings only after they were stored, so the lines on standard output are never those
// of a failed store. The caller passes the complete settings, not just what changed.
int StoreAndShow(const TraceSettings& settings) {
  const DWORD error = StoreTraceSettings(settings);
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "Trace settings not stored: %s\n", SystemMessage(error).c_str());
    return kExitFailed;
  }
  std::fputs(SettingsText(settings, false).c_str(), stdout);
  return kExitOk;
}

int TraceOn(const std::vector<std::wstring>& words) {
  OnRequest request;
  // All the words are parsed before anything is read or stored, so one bad option leaves the whole
  // setting as it was.
  if (!ParseOn(words, request)) return kExitUsage;
  TraceSettings settings = ReadTraceSettings();
  settings.level = request.level;
  if (request.folder) settings.folder = *request.folder;
  if (request.fileBytes) settings.fileBytes = *request.fileBytes;
  if (request.files) settings.files = *request.files;
  // Stored before the folder is tried, so trouble with the folder does not undo the settings. The
  // exit code is then kExitFailed although the new values are in place, which is why the warning
  // says that they are stored.
  const int stored = StoreAndShow(settings);
  if (stored != kExitOk) return stored;

  const std::wstring folder = settings.EffectiveFolder();
  std::string trouble = MakeFolders(folder);
  // Completes the warning's "cannot be ..." with the step that failed. WriteCheck runs only once
  // the folder is there, so "written" means that making it was not the trouble.
  const char* step = "made";
  if (trouble.empty()) {
    trouble = WriteCheck(folder);
    step = "written";
  }
  if (!trouble.empty()) {
    std::fprintf(stderr,
                 "Warning: the trace folder %s cannot be %s: %s\n"
                 "The settings are stored: the control writes no trace until the account it runs "
                 "under can make and write the folder, and transactions are not affected.\n",
                 Narrow(folder).c_str(), step, trouble.c_str());
    return kExitFailed;
  }
  std::puts("The trace is on: a running POS takes it up within a second of its next call.");
  if (settings.level == TraceLevel::kFull) {
    std::puts("At the full level it holds the request and response documents too, masked.");
  }
  return kExitOk;
}

int TraceOff() {
  // Reads the stored settings first and changes the level alone, because StoreAndShow writes the
  // whole set back.
  TraceSettings settings = ReadTraceSettings();
  settings.level = TraceLevel::kOff;
  const int stored = StoreAndShow(settings);
  if (stored != kExitOk) return stored;
  std::puts(
      "The trace is off; its folder, file size and files kept stay stored for the next "
      "trace on.");
  return kExitOk;
}

// written is in UTC, as the system keeps it; LocalTimeText converts it for display. bytes is the
// size in the folder's listing, while an export reports the number of bytes it really copied.
struct TraceFile {
  std::wstring name;
  FILETIME written;
  unsigned long long bytes;
};

// The trace files of the folder, oldest first (by when each was last written, then by name, as
// the writer's pruning orders them). A folder that is not there holds none; empty when listed,
// otherwise why the folder could not be.
std::string ListTraceFiles(const std::wstring& folder, std::vector<TraceFile>& files) {
  files.clear();
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\" + kTraceFilePattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // No matching file and no folder at all are both an ordinary empty list. Other errors are
    // returned as text, so that callers do not mistake an unreadable folder for an empty one.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
    return SystemMessage(error);
  }
  do {
    // In a do-while loop continue goes to the condition, so FindNextFileW still moves on past a
    // folder whose name matches the pattern.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    files.push_back(
        {data.cFileName, data.ftLastWriteTime,
         (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // The name settles equal times, so the order does not depend on how the folder was listed.
  std::sort(files.begin(), files.end(), [](const TraceFile& a, const TraceFile& b) {
    const LONG order = CompareFileTime(&a.written, &b.written);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return std::string();
}

std::string LocalTimeText(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME t = {};
  // A time that cannot be converted shows as "?" and does not stop the listing.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

int TraceShow() {
  const TraceSettings settings = ReadTraceSettings();
  std::fputs(SettingsText(settings, true).c_str(), stdout);
  const std::wstring folder = settings.EffectiveFolder();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // A folder that does not exist yet is normal before the first trace, so this ends with kExitOk.
  // A folder that is there but cannot be listed gives kExitFailed below.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    std::puts("trace files: none (the folder is not there yet)");
    return kExitOk;
  }
  std::vector<TraceFile> files;
  const std::string trouble = ListTraceFiles(folder, files);
  if (!trouble.empty()) {
    std::printf("trace files: the folder cannot be listed: %s\n", trouble.c_str());
    return kExitFailed;
  }
  if (files.empty()) {
    std::puts("trace files: none");
    return kExitOk;
  }
  std::printf("trace files: %u, newest last\n", static_cast<unsigned>(files.size()));
  for (const TraceFile& file : files) {
    std::printf("  %s  %s  %llu bytes\n", Narrow(file.name).c_str(),
                LocalTimeText(file.written).c_str(), file.bytes);
  }
  return kExitOk;
}

// Copies what the file holds now. The control keeps the file it writes open for writing while
// letting others read it, so the copy opens it sharing writes as well (CopyFile's own open would
// be refused); a line written meanwhile may or may not be in the copy. A copy that fails on the
// way is taken away again rather than left cut short. Empty when copied; otherwise why not.
std::string CopyTraceFile(const std::wstring& from, const std::wstring& to,
                          unsigned long long& copied) {
  copied = 0;
  // The source is opened before the target, so a file that is gone or locked leaves no empty copy
  // in the export folder.
  ScopedHandle source(CreateFileW(from.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return "it went before it could be copied (the trace deletes its oldest files)";
    }
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      return "another program holds it locked";
    }
    return SystemMessage(error);
  }
  // CREATE_ALWAYS lets an export into the same folder be repeated: a copy of the same name is
  // replaced.
  ScopedHandle target(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) {
    return "it could not be written to the export folder: " + SystemMessage(GetLastError());
  }
  std::vector<char> chunk(kCopyChunk);
  std::string trouble;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source.get(), chunk.data(), kCopyChunk, &read, nullptr)) {
      const DWORD error = GetLastError();
      trouble =
          error == ERROR_LOCK_VIOLATION ? "another program holds it locked" : SystemMessage(error);
      break;
    }
    // A successful read of no bytes is the end of the file. Reading to this point, rather than to
    // the listed size, takes in what was appended since the listing.
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(target.get(), chunk.data(), read, &written, nullptr) || written != read) {
      trouble = "it could not be written to the export folder: " + SystemMessage(GetLastError());
      break;
    }
    copied += read;
  }
  // The target was opened without sharing, so it has to be closed first: DeleteFileW would fail
  // while this handle is open.
  target.reset();
  if (!trouble.empty()) {
    DeleteFileW(to.c_str());
    copied = 0;
  }
  return trouble;
}

// The full path of a folder given on the command line (relative to where the tool runs).
std::wstring FullPath(const std::wstring& path) {
  // Asked with no buffer, the call returns the size with the terminating zero; the second call
  // returns the length without it. For C:\Out that is 7 and then 6, and resize drops the extra
  // character. When either call fails, the path comes back as it was given.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

std::string PinsText() {
  const ServerKeyPins pins = ReadServerKeyPins();
  switch (pins.GetState()) {
    case ServerKeyPins::State::kNone:
      return "pinned server keys: none\n";
    case ServerKeyPins::State::kUnreadable:
      return "pinned server keys: the setting is unreadable (" + pins.UnreadableReason() + ")\n";
    case ServerKeyPins::State::kPinned:
      // Leaves the switch, not the function: the list of fingerprints follows below.
      break;
  }
  std::string text = "pinned server keys: " + std::to_string(pins.Fingerprints().size()) + "\n";
  for (const std::string& fingerprint : pins.Fingerprints()) {
    text += "  SHA-256 " + GroupFingerprint(fingerprint) + "\n";
  }
  return text;
}

// Whether a valid SharedPassphrase is set, as check-passphrase says it. The value itself is
// read only to be judged, wiped at once, and never reaches the summary.
bool PassphraseIsSet() {
  SecretText passphrase;
  return ReadSharedPassphrase(passphrase);
}

// An empty trouble is what marks a file as copied. The summary's two lists and the exit code of
// the export all rest on it, so a failed copy must always carry a reason.
struct ExportResult {
  std::wstring name;
  unsigned long long bytes = 0;
  std::string trouble;
};

// The support summary, in the system's line ends: what a ticket needs to read the trace files
// beside it, and nothing secret.
std::string SummaryText(const TraceSettings& settings, const std::string& unlisted,
                        const std::vector<ExportResult>& results) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char made[32];
  std::snprintf(made, sizeof made, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  std::string text = "Quillet support summary\n";
  text += "QuilletConfig " + std::string(kQuilletVersionText) + " (build: " + kQuilletBuildText +
          "), " + kWidth + "\n";
  text += "exported " + std::string(made) + " (local time)\n\n";
  text += SettingsText(settings, true) + "\n";
  text += std::string("SharedPassphrase set: ") + (PassphraseIsSet() ? "yes" : "no") + "\n";
  text += PinsText() + "\n";
  if (!unlisted.empty()) text += "the trace folder could not be listed: " + unlisted + "\n";
  size_t copied = 0;
  // Counts the results without trouble. With five files of which one was locked this gives 4, and
  // the section on files not copied then shows 5 - 4 = 1; with no failure that section is left
  // out.
  for (const ExportResult& result : results) copied += result.trouble.empty() ? 1 : 0;
  text += "files copied: " + std::to_string(copied) + "\n";
  for (const ExportResult& result : results) {
    if (result.trouble.empty()) {
      text += "  " + Narrow(result.name) + "  " + std::to_string(result.bytes) + " bytes\n";
    }
  }
  if (copied != results.size()) {
    text += "files not copied: " + std::to_string(results.size() - copied) + "\n";
    for (const ExportResult& result : results) {
      if (!result.trouble.empty()) {
        text += "  " + Narrow(result.name) + ": " + result.trouble + "\n";
      }
    }
  }
  // The text is built with \n alone and converted once here, because WriteFile puts out the bytes
  // as they are. A part added above should therefore end its lines with \n, or its carriage
  // returns would be doubled.
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

bool WriteSummary(const std::wstring& path, const std::string& text) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD done = 0;
  // The order of the tests keeps WriteFile from running on a file that did not open, and comparing
  // done with the size makes a partly written summary count as a failure.
  return file &&
         WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
         done == text.size();
}

int TraceExport(const std::wstring& given) {
  if (given.empty() || IsDevicePath(given)) {
    Refuse("give the folder to export into");
    return kExitUsage;
  }
  const TraceSettings settings = ReadTraceSettings();
  const std::wstring source = FullPath(settings.EffectiveFolder());
  const std::wstring destination = FullPath(given);
  if (_wcsicmp(source.c_str(), destination.c_str()) == 0) {
    Refuse("export into a folder other than the trace folder itself");
    return kExitUsage;
  }
  const std::string trouble = MakeFolders(destination);
  if (!trouble.empty()) {
    std::fprintf(stderr, "Trace not exported: the folder %s cannot be made: %s\n",
                 Narrow(destination).c_str(), trouble.c_str());
    return kExitFailed;
  }
  std::vector<TraceFile> files;
  // A folder that cannot be listed does not end the export: the summary is still written and gives
  // the reason, and the exit code reports the failure at the end.
  const std::string unlisted = ListTraceFiles(source, files);
  if (!unlisted.empty()) {
    std::fprintf(stderr, "The trace folder %s cannot be listed: %s\n", Narrow(source).c_str(),
                 unlisted.c_str());
  }
  std::vector<ExportResult> results;
  for (const TraceFile& file : files) {
    ExportResult result;
    result.name = file.name;
    // One failed copy does not stop the others. result.bytes is filled through the reference, and
    // is 0 when the copy failed.
    result.trouble =
        CopyTraceFile(source + L"\\" + file.name, destination + L"\\" + file.name, result.bytes);
    if (result.trouble.empty()) {
      std::printf("copied %s (%llu bytes)\n", Narrow(file.name).c_str(), result.bytes);
    } else {
      std::fprintf(stderr, "not copied: %s: %s\n", Narrow(file.name).c_str(),
                   result.trouble.c_str());
    }
    results.push_back(std::move(result));
  }
  if (results.empty() && unlisted.empty()) {
    std::printf("no trace file in %s\n", Narrow(source).c_str());
  }
  const std::wstring summary = destination + L"\\" + kSupportSummaryName;
  // Written after the copies, since it lists how each of them went.
  if (!WriteSummary(summary, SummaryText(settings, unlisted, results))) {
    std::fprintf(stderr, "Trace export incomplete: the summary %s could not be written: %s\n",
                 Narrow(summary).c_str(), SystemMessage(GetLastError()).c_str());
    return kExitFailed;
  }
  std::printf("summary: %s\n", Narrow(summary).c_str());
  // all_of is true for an empty list, so an export that finds no trace files still succeeds once
  // the summary is written.
  const bool whole = unlisted.empty() &&
                     std::all_of(results.begin(), results.end(),
                                 [](const ExportResult& result) { return result.trouble.empty(); });
  return whole ? kExitOk : kExitFailed;
}

}  // namespace

int TraceCommand(const std::vector<std::wstring>& words) {
  if (words.empty()) {
    Refuse("say on, off, show or export");
    return kExitUsage;
  }
  const std::wstring& verb = words[0];
  // The whole list goes on, verb included, because ParseOn starts at index 1.
  if (verb == L"on") return TraceOn(words);
  if (verb == L"off" && words.size() == 1) return TraceOff();
  if (verb == L"show" && words.size() == 1) return TraceShow();
  if (verb == L"export" && words.size() == 2) return TraceExport(words[1]);
  if (verb == L"export" && words.size() != 2) {
    Refuse("export takes one folder");
    return kExitUsage;
  }
  // With nothing after them, both verbs have already returned above, so only calls with extra
  // words get here.
  if (verb == L"off" || verb == L"show") {
    Refuse(Narrow(verb) + " takes nothing after it");
    return kExitUsage;
  }
  Refuse("unknown trace command \"" + Narrow(verb) + "\": say on, off, show or export");
  return kExitUsage;
}

}  // namespace quillet::config
