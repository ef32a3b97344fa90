// The trace's one writer per process: settings, the file and its rolling, the line prefix.
#include "trace/trace.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/trace_mask.h"
#include "core/wiped_text.h"
#include "framework/module_instance.h"
#include "framework/text.h"
#include "quillet_version.h"
#include "trace/trace_settings.h"
#include "xml/xml_document.h"

namespace quillet {
namespace trace_internal {
std::atomic<int> gLevel{0};
}  // namespace trace_internal

namespace {

constexpr ULONGLONG kSettingsAgeMs = 1000;
// After a failure to open or write, the folder is tried again no sooner than this.
constexpr ULONGLONG kRetryAfterMs = 5000;

std::atomic<ULONGLONG> gSettingsRead{0};
std::atomic<unsigned> gControlNumbers{0};
thread_local unsigned tControl = 0;

#if defined(_WIN64)
constexpr char kWidth[] = "64-bit";
#else
constexpr char kWidth[] = "32-bit";
#endif

std::string ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  return ToAnsi(std::wstring(path, length));
}

// A control character, and the backslash that begins an escape, so that a "\x0A" the text
// itself holds reads back as "\x5Cx0A", never as a line break that was escaped.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F || c == '\\';
}

std::string TimeText(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// Makes the folder and every folder above it that is missing.
void MakeFolder(const std::wstring& folder) {
  for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
       at = folder.find(L'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
}

class TraceWriter {
 public:
  // Never destroyed: a line written while the process ends (a control let go from another
  // module's detach, say) must still find its lock. The system closes the file.
  static TraceWriter& Get() {
    static TraceWriter* const writer = new TraceWriter();
    return *writer;
  }

  void Take(TraceSettings settings) {
    settings.fileBytes = std::clamp(settings.fileBytes, kMinTraceFileBytes, kMaxTraceFileBytes);
    settings.files = std::clamp(settings.files, kMinTraceFiles, kMaxTraceFiles);
    Lock lock(this);
    const std::wstring folder = settings.EffectiveFolder();
    if (settings.level == TraceLevel::kOff || folder != folder_ ||
        settings.fileBytes != settings_.fileBytes || settings.files != settings_.files) {
      CloseFile();
      retryAt_ = 0;
    }
    settings_ = settings;
    folder_ = folder;
    trace_internal::gLevel.store(static_cast<int>(settings.level), std::memory_order_relaxed);
  }

  void Close() {
    Lock lock(this);
    CloseFile();
    retryAt_ = 0;
  }

  void Write(std::string line) {
    Lock lock(this);
    if (settings_.level == TraceLevel::kOff) {
      WipeText(line);
      return;
    }
    // One line may not take more than a quarter of a file.
    const size_t cap = settings_.fileBytes / 4;
    if (line.size() > cap) {
      const size_t whole = line.size();
      line.resize(cap - 64);
      line += " ... (cut: " + std::to_string(whole) + " characters in all)\r\n";
    }
    if (file_ != INVALID_HANDLE_VALUE && written_ + line.size() > settings_.fileBytes &&
        written_ > headerBytes_) {
      CloseFile();
    }
    if (file_ == INVALID_HANDLE_VALUE && !OpenFile()) {
      ++lost_;
      WipeText(line);
      return;
    }
    if (!Emit(line)) ++lost_;
    WipeText(line);
  }

 private:
  struct Lock {
    explicit Lock(TraceWriter* writer) : writer_(writer) { EnterCriticalSection(&writer->lock_); }
    ~Lock() { LeaveCriticalSection(&writer_->lock_); }
    TraceWriter* writer_;
  };

  TraceWriter() { InitializeCriticalSection(&lock_); }

  void CloseFile() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

  // One WriteFile for the whole line, so that a reader never sees half of one. A failed write
  // closes the file; the folder is tried again later.
  bool Emit(const std::string& text) {
    DWORD done = 0;
    if (WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
        done == text.size()) {
      written_ += done;
      return true;
    }
    CloseFile();
    retryAt_ = GetTickCount64() + kRetryAfterMs;
    return false;
  }

  bool OpenFile() {
    const ULONGLONG now = GetTickCount64();
    if (retryAt_ != 0 && now < retryAt_) return false;
    MakeFolder(folder_);
    SYSTEMTIME t;
    GetLocalTime(&t);
    const DWORD process = GetCurrentProcessId();
    for (int attempt = 0; attempt < 3 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
      wchar_t name[96];
      std::swprintf(name, std::size(name), L"Quillet-%04u%02u%02u-%02u%02u%02u%03u-%lu-%04u.log",
                    t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                    static_cast<unsigned long>(process), ++fileNumber_);
      path_ = folder_ + L"\\" + name;
      file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
      retryAt_ = now + kRetryAfterMs;
      return false;
    }
    retryAt_ = 0;
    written_ = 0;
    std::string header = "Quillet trace: version " + std::string(kQuilletVersionText) + " (" +
                         kQuilletBuildText + "), " + kWidth + " build\r\n";
    header += "module " + ModulePath(ModuleInstance()) + "\r\n";
    header += "process " + std::to_string(process) + " " + ModulePath(nullptr) + "\r\n";
    header += "started " + TimeText(t) + ", level " + TraceLevelName(settings_.level) +
              ", file " + std::to_string(fileNumber_) + " of this process, files of " +
              std::to_string(settings_.fileBytes) + " bytes, " + std::to_string(settings_.files) +
              " kept\r\n";
    if (lost_ != 0) {
      header += std::to_string(lost_) +
                " lines were lost before this file: the folder could not be written\r\n";
    }
    if (!Emit(header)) return false;
    headerBytes_ = written_;
    lost_ = 0;
    Prune();
    return true;
  }

  // Keeps the newest files up to the setting's count; a file another process still writes
  // cannot be deleted and is left for a later pass.
  void Prune() {
    struct Found {
      FILETIME written;
      std::wstring name;
    };
    std::vector<Found> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder_ + L"\\" + kTraceFilePattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found.push_back({data.ftLastWriteTime, data.cFileName});
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      const LONG order = CompareFileTime(&a.written, &b.written);
      return order != 0 ? order < 0 : a.name < b.name;
    });
    size_t left = found.size();
    for (const Found& file : found) {
      if (left <= settings_.files) break;
      const std::wstring path = folder_ + L"\\" + file.name;
      if (path == path_) continue;
      if (DeleteFileW(path.c_str())) --left;
    }
  }

  CRITICAL_SECTION lock_;
  TraceSettings settings_;
  std::wstring folder_;
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  ULONGLONG written_ = 0;
  ULONGLONG headerBytes_ = 0;
  ULONGLONG retryAt_ = 0;
  unsigned fileNumber_ = 0;
  unsigned long long lost_ = 0;
};

// The document's text in one line: the declaration dropped, the indentation and line breaks
// taken out.
std::string OneLine(const std::string& written) {
  std::string line;
  line.reserve(written.size());
  size_t at = written.find("?>");
  at = at == std::string::npos ? 0 : at + 2;
  for (; at < written.size(); ++at) {
    const char c = written[at];
    if (c == '\r' || c == '\n' || c == '\t') continue;
    line += c;
  }
  return line;
}

class TraceRedaction : public TextRedaction {
 public:
  int RuleFor(const std::string& elementName) const override {
    return static_cast<int>(ClassifyTraceElement(elementName));
  }
  // A card number in pieces (child elements, a comment or CDATA between its digits) cannot be
  // shortened piece by piece: it is hidden whole.
  int RuleForPieces(int rule) const override {
    return rule == static_cast<int>(TraceMasking::kLastFour) ? static_cast<int>(TraceMasking::kHide)
                                                              : rule;
  }
  std::string Apply(int rule, const std::string& text) const override {
    if (rule == static_cast<int>(TraceMasking::kLastFour)) return MaskCardNumberText(text);
    return kTraceHiddenText;
  }
};

}  // namespace

void ApplyTraceSettings(const TraceSettings& settings) { TraceWriter::Get().Take(settings); }

void ReloadTrace() {
  ApplyTraceSettings(ReadTraceSettings());
  gSettingsRead.store(std::max<ULONGLONG>(GetTickCount64(), 1), std::memory_order_relaxed);
}

void RefreshTrace() {
  const ULONGLONG last = gSettingsRead.load(std::memory_order_relaxed);
  if (last != 0 && GetTickCount64() - last < kSettingsAgeMs) return;
  ReloadTrace();
}

void CloseTraceFile() { TraceWriter::Get().Close(); }

void WriteTraceLine(std::string_view text) {
  if (!TraceOn()) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char prefix[80];
  std::snprintf(prefix, sizeof(prefix), " [%lu/%lu] #%u ",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long>(GetCurrentThreadId()), tControl);
  std::string masked = MaskCardNumbers(text);
  // A line break or other control character in the text (a host name, a server's status) is
  // written as an escape, so that no text can start a line of its own; so is a backslash.
  size_t escapes = 0;
  for (char c : masked) escapes += IsControl(c) ? 1 : 0;
  std::string line;
  // Reserved whole: a buffer outgrown would be freed with the text in it.
  line.reserve(40 + std::strlen(prefix) + masked.size() + escapes * 3 + 2);
  line += TimeText(t);
  line += prefix;
  for (char c : masked) {
    if (!IsControl(c)) {
      line += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned char>(c));
    line += escape;
  }
  line += "\r\n";
  WipeText(masked);
  TraceWriter::Get().Write(std::move(line));
}

unsigned CurrentTraceControl() { return tControl; }

unsigned NextTraceControlNumber() { return ++gControlNumbers; }

TraceControlScope::TraceControlScope(unsigned control) : previous_(tControl) {
  tControl = control;
}

TraceControlScope::~TraceControlScope() { tControl = previous_; }

void TraceDocument(std::string_view what, const std::string& xml) {
  if (!TraceFull()) return;
  XmlDocument document;
  std::string written;
  const TraceRedaction redaction;
  if (!document.Load(xml) || !document.GetRedactedXml(written, &redaction)) {
    WriteTraceLine(TraceText(what, ": not a document (", xml.size(),
                             " characters), so not written"));
    return;
  }
  // What the masks let through may still hold a card number the backstop catches: every copy on
  // the way to the line is wiped.
  std::string one = OneLine(written);
  WipeText(written);
  std::string entry;
  entry.reserve(what.size() + 2 + one.size());
  entry += what;
  entry += ": ";
  entry += one;
  WipeText(one);
  WriteTraceLine(entry);
  WipeText(entry);
}

std::string ResponseCodeForTrace(const std::string& response) {
  auto element = [&](const char* name) -> std::string {
    const std::string open = std::string("<") + name + ">";
    const size_t start = response.find(open);
    if (start == std::string::npos) return std::string();
    const size_t from = start + open.size();
    const size_t end = response.find('<', from);
    if (end == std::string::npos || end - from > 32) return std::string();
    return response.substr(from, end - from);
  };
  std::string code = element("VornReturnCode");
  if (code.empty()) code = "none";
  const std::string status = element("CmdStatus");
  return status.empty() ? code : code + " " + status;
}

}  // namespace quillet
