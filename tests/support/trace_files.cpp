// The trace files a folder holds, listed and read.
#include "tests/support/trace_files.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/text.h"

namespace quillet::testing {

std::vector<std::wstring> TraceFilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\Quillet-*.log").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream in(ToAnsi(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TraceTextIn(const std::wstring& folder) {
  std::string text;
  for (const std::wstring& file : TraceFilesIn(folder)) text += ReadWholeFile(file);
  return text;
}

void RemoveTraceFolder(const std::wstring& folder) {
  for (const std::wstring& file : TraceFilesIn(folder)) DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace quillet::testing
