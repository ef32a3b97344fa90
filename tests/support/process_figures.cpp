// Counting what this process holds, with the platform's calls where it answers them.
#include "tests/support/process_figures.h"

#include <windows.h>
#include <psapi.h>

#include <cstdint>

namespace quillet::testing {
namespace {

// Handle values are multiples of 4, and the table is filled from the bottom: a run of this many
// empty slots is past its end.
constexpr ULONG_PTR kHandleStep = 4;
constexpr int kEmptySlotsAtTheEnd = 1024;

Figure HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
    return {static_cast<long>(count), FigureSource::kPlatform};
  }
  // No process runs without a handle: a 0 means the platform does not keep the count.
  long found = 0;
  int emptyRun = 0;
  for (ULONG_PTR value = kHandleStep; emptyRun < kEmptySlotsAtTheEnd; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++found;
      emptyRun = 0;
    } else {
      ++emptyRun;
    }
  }
  return {found, FigureSource::kCounted};
}

// Wine keeps the process's GDI objects in a table of its own that the PEB points at, as Windows
// does, with its own entry layout: an entry in use has a non-zero type.
#pragma pack(push, 1)
struct WineGdiEntry {
  uint64_t object;
  ULONG owner;
  USHORT unique;
  UCHAR type;
  UCHAR flags;
  uint64_t userPointer;
};
#pragma pack(pop)
static_assert(sizeof(WineGdiEntry) == 24);
constexpr int kGdiTableEntries = 0x10000;

// The thread's TEB names the PEB (fs:0x30 in a 32-bit process, gs:0x60 in a 64-bit one), and the
// PEB the table at its GdiSharedHandleTable field.
#if defined(_WIN64)
constexpr size_t kGdiTableOffsetInPeb = 0xF8;
const char* ThisProcessPeb() {
  const char* peb = nullptr;
  asm("movq %%gs:0x60, %0" : "=r"(peb));
  return peb;
}
#else
constexpr size_t kGdiTableOffsetInPeb = 0x94;
const char* ThisProcessPeb() {
  const char* peb = nullptr;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
  return peb;
}
#endif

Figure CountedGdiObjects() {
  const char* peb = ThisProcessPeb();
  const auto* table =
      *reinterpret_cast<const WineGdiEntry* const*>(peb + kGdiTableOffsetInPeb);
  if (table == nullptr) return {};
  long used = 0;
  for (int i = 0; i < kGdiTableEntries; ++i) {
    if (table[i].type != 0) ++used;
  }
  return {used, FigureSource::kCounted};
}

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
  ++*reinterpret_cast<long*>(counter);
  return TRUE;
}

// A window of this process counts with all its descendants.
BOOL CALLBACK CountWindow(HWND window, LPARAM counter) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<long*>(counter);
  EnumChildWindows(window, &CountChild, counter);
  return TRUE;
}

// The windows are the USER objects the control makes (its notify windows and the processing
// dialog), so where the platform keeps no count, they are counted: top-level ones with all their
// descendants, and message-only ones.
Figure CountedUserObjects() {
  long count = 0;
  EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) {
    CountWindow(window, reinterpret_cast<LPARAM>(&count));
  }
  return {count, FigureSource::kCounted};
}

Figure GuiResources(DWORD kind, Figure (*counted)()) {
  SetLastError(ERROR_SUCCESS);
  const DWORD count = GetGuiResources(GetCurrentProcess(), kind);
  if (count == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) return counted();
  return {static_cast<long>(count), FigureSource::kPlatform};
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  figures.handles = HandleCount();
  figures.gdiObjects = GuiResources(GR_GDIOBJECTS, &CountedGdiObjects);
  figures.userObjects = GuiResources(GR_USEROBJECTS, &CountedUserObjects);
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
    figures.workingSetKb = {static_cast<long>(memory.WorkingSetSize / 1024),
                            FigureSource::kPlatform};
    // The commit charge is the private bytes: Windows gives both fields the same figure, Wine
    // only the older one.
    const SIZE_T privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage
                                                         : memory.PagefileUsage;
    figures.privateKb = {static_cast<long>(privateBytes / 1024), FigureSource::kPlatform};
  }
  return figures;
}

const char* SourceName(FigureSource source) {
  switch (source) {
    case FigureSource::kPlatform:
      return "platform";
    case FigureSource::kCounted:
      return "counted";
    case FigureSource::kUnavailable:
      break;
  }
  return "n/a";
}

}  // namespace quillet::testing
