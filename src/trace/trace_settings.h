// The machine's trace settings: whether the control writes a diagnostic trace, where and how much.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// Beside SharedPassphrase, under the same key and in the same 32-bit view, so that both builds
// of the control and QuilletConfig read one set:
//   TraceLevel      REG_DWORD  0 off (also when absent), 1 normal, 2 full (adds the request and
//                              response documents, masked); a larger number counts as full
//   TraceFolder     REG_SZ     where the files go; absent or empty: %ProgramData%\Quillet\Trace
//   TraceFileBytes  REG_DWORD  the size at which a file is closed and the next begun
//   TraceFiles      REG_DWORD  how many files the folder keeps; the oldest go
// A number out of its range is taken as the nearest end of it, so a setting typed by hand never
// turns the trace into an unbounded one.
inline constexpr wchar_t kTraceLevelValue[] = L"TraceLevel";
inline constexpr wchar_t kTraceFolderValue[] = L"TraceFolder";
inline constexpr wchar_t kTraceFileBytesValue[] = L"TraceFileBytes";
inline constexpr wchar_t kTraceFilesValue[] = L"TraceFiles";

enum class TraceLevel : DWORD { kOff = 0, kNormal = 1, kFull = 2 };

inline constexpr DWORD kDefaultTraceFileBytes = 4 * 1024 * 1024;
inline constexpr DWORD kMinTraceFileBytes = 16 * 1024;
inline constexpr DWORD kMaxTraceFileBytes = 256 * 1024 * 1024;
inline constexpr DWORD kDefaultTraceFiles = 5;
inline constexpr DWORD kMinTraceFiles = 1;
inline constexpr DWORD kMaxTraceFiles = 100;

// The trace files in the folder: Quillet-DATE-TIME-PROCESS-NUMBER.log. Nothing else there
// matches, so pruning and gathering them for support touch no other file.
inline constexpr wchar_t kTraceFilePattern[] = L"Quillet-*.log";

struct TraceSettings {
  TraceLevel level = TraceLevel::kOff;
  std::wstring folder;  // as stored; empty for the default
  DWORD fileBytes = kDefaultTraceFileBytes;
  DWORD files = kDefaultTraceFiles;

  // The folder the files go to: the stored one with its environment variables expanded, or the
  // default.
  std::wstring EffectiveFolder() const;
};

// The settings as they stand; absent values take their defaults (the trace off).
TraceSettings ReadTraceSettings();

// Writes every value of settings (an empty folder removes TraceFolder). ERROR_SUCCESS when
// written; ERROR_INVALID_DATA, with nothing changed, for a number out of its range; otherwise the
// Win32 error of the step that failed (ERROR_ACCESS_DENIED for a caller that may not write the
// machine's settings).
DWORD StoreTraceSettings(const TraceSettings& settings);

// Removes every trace value (and the key when nothing else is left in it): the trace is off.
DWORD ClearTraceSettings();

// The folder used when none is set: %ProgramData%\Quillet\Trace (%ALLUSERSPROFILE% where there is
// no ProgramData).
std::wstring DefaultTraceFolder();

const char* TraceLevelName(TraceLevel level);

}  // namespace quillet
