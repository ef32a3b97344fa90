// The benchmark's trace: the machine's settings kept, a folder of its own, all of it undone after.
#include "bench_trace.h"

#include <cstdio>
#include <iterator>

#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"
#include "trace/trace.h"

namespace quillet::bench {
namespace {

constexpr const wchar_t* kTraceValues[] = {kTraceLevelValue, kTraceFolderValue,
                                           kTraceFileBytesValue, kTraceFilesValue};

// A new folder under the temporary folder, or empty when none could be made.
std::wstring MakeOwnFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(temp)), temp);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"QuilletBenchTrace-%lu-%u",
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    std::wstring folder = std::wstring(temp, length) + name;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::wstring();
}

// A line of the trace begins with its time, "2024-05-01 12:00:00.000"; the header's lines do not.
bool IsTraceLine(const std::string& text, size_t at) {
  return text.size() - at > 23 && text[at + 4] == '-' && text[at + 7] == '-' &&
         text[at + 10] == ' ' && text[at + 13] == ':' && text[at + 19] == '.';
}

size_t CountTraceLines(const std::wstring& path) {
  // The trace still holds the file open for writing.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  std::string text;
  char buffer[64 * 1024];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read != 0) {
    text.append(buffer, read);
  }
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    if (IsTraceLine(text, at)) ++lines;
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

}  // namespace

BenchTrace::BenchTrace() {
  for (const wchar_t* name : kTraceValues) saved_.push_back({name, testing::ReadRawSetting(name)});
  folder_ = MakeOwnFolder();
}

BenchTrace::~BenchTrace() {
  PutSettingsBack();
  // The folder differs from any the machine names, so taking the settings again closes the
  // file in it; lines after this go where the machine's settings say, if anywhere.
  ReloadTrace();
  RemoveFolder();
}

bool BenchTrace::Use(TraceLevel level) {
  if (!ok()) return false;
  TraceSettings settings;
  settings.level = level;
  settings.folder = folder_;
  // Each switch on begins a file; the run's files are all kept, so that its lines can be counted.
  settings.files = kMaxTraceFiles;
  if (StoreTraceSettings(settings) != ERROR_SUCCESS) return false;
  ReloadTrace();
  return TraceOn() == (level != TraceLevel::kOff);
}

size_t BenchTrace::LinesWritten() const {
  if (!ok()) return 0;
  size_t lines = 0;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder_ + L"\\Quillet-*.log").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      lines += CountTraceLines(folder_ + L"\\" + data.cFileName);
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return lines;
}

void BenchTrace::PutSettingsBack() {
  for (const SavedValue& value : saved_) {
    if (value.raw) {
      testing::WriteRawSetting(value.name, value.raw->type, value.raw->bytes);
    } else {
      ClearQuilletSetting(value.name);
    }
  }
}

// The folder is this object's own: everything in it is the trace's.
void BenchTrace::RemoveFolder() {
  if (!ok()) return;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW((folder_ + L"\\" + data.cFileName).c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  if (!RemoveDirectoryW(folder_.c_str())) {
    std::fprintf(stderr, "bench: the trace folder %ls could not be removed (%lu)\n",
                 folder_.c_str(), static_cast<unsigned long>(GetLastError()));
  }
}

}  // namespace quillet::bench
