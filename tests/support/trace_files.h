// The trace files a folder holds, for tests that read what the trace wrote.
#pragma once

#include <string>
#include <vector>

namespace quillet::testing {

// Every Quillet-*.log of the folder, by name (which is by time within one process).
std::vector<std::wstring> TraceFilesIn(const std::wstring& folder);
std::string ReadWholeFile(const std::wstring& path);
// The files' texts one after another, in that order.
std::string TraceTextIn(const std::wstring& folder);
// Deletes the trace files and then the folder, if nothing else is left in it.
void RemoveTraceFolder(const std::wstring& folder);

}  // namespace quillet::testing
