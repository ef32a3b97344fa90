// The diagnostic trace: one check when it is off, whole masked lines to a rolling file when on.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>

#include "trace/trace_settings.h"

namespace quillet {

// The trace is process-wide: every control, worker thread and layer of one process writes to
// one file, a line at a time, each line whole. It is off until the machine's settings say
// otherwise (trace_settings.h); RefreshTrace, which the control calls as each method begins,
// reads them again once they are a second old, so turning the trace on or off reaches a running
// POS within a second of its next call.
//
// Writing never fails a caller: a folder that cannot be made or written, a full disk or a file
// another program holds costs the lines of that moment (the next file says how many were lost)
// and nothing else. Every line goes through the card-number backstop (trace_mask.h) before it is
// written; callers still write no track, PIN block, MAC, key or password into one.
namespace trace_internal {
// 0 off, 1 normal, 2 full: read with one relaxed load wherever a line might be written.
extern std::atomic<int> gLevel;
}  // namespace trace_internal

inline bool TraceOn() { return trace_internal::gLevel.load(std::memory_order_relaxed) != 0; }
inline bool TraceFull() { return trace_internal::gLevel.load(std::memory_order_relaxed) >= 2; }

// Reads the settings again when the last read is a second old or more.
void RefreshTrace();
// Reads them now (a test that changes them; a tool).
void ReloadTrace();
// Goes by these settings until the next read: the registry's own are left as they are.
void ApplyTraceSettings(const TraceSettings& settings);
// Closes the file; the next line opens a new one. For a test that moves or removes the folder.
void CloseTraceFile();

// Writes one line, the time, process, thread and control put in front of it. Does nothing when
// the trace is off.
void WriteTraceLine(std::string_view text);

// The control a thread is working for, named in each of its lines ("#3"); 0 for none.
unsigned CurrentTraceControl();
// A number for each control made in the process: 1, 2, ...
unsigned NextTraceControlNumber();

// For the scope of a method or a worker, this thread's lines name the control.
class TraceControlScope {
 public:
  explicit TraceControlScope(unsigned control);
  TraceControlScope(const TraceControlScope&) = delete;
  TraceControlScope& operator=(const TraceControlScope&) = delete;
  ~TraceControlScope();

 private:
  unsigned previous_;
};

// Text pieces and numbers, joined: TraceText("sent ", 120, " bytes").
inline void AppendTracePart(std::string& line, std::string_view part) { line += part; }
inline void AppendTracePart(std::string& line, const char* part) { line += part; }
inline void AppendTracePart(std::string& line, const std::string& part) { line += part; }
template <class Number, class = std::enable_if_t<std::is_arithmetic_v<Number>>>
inline void AppendTracePart(std::string& line, Number number) {
  if constexpr (std::is_same_v<Number, bool>) {
    line += number ? "yes" : "no";
  } else {
    line += std::to_string(number);
  }
}
template <class... Parts>
std::string TraceText(const Parts&... parts) {
  std::string line;
  (AppendTracePart(line, parts), ...);
  return line;
}

// A document at the full level only, in the control's indented form with every secret element
// masked (trace_mask.h). A text that is no document is not written, only its size: unparsed, its
// secrets could not be found. Call on a thread that has initialised COM.
void TraceDocument(std::string_view what, const std::string& xml);

// The outcome code of a response document (its VornReturnCode), or "none".
std::string ResponseCodeForTrace(const std::string& response);

}  // namespace quillet

// Costs one load and a branch when the trace is off; the line is built only when it is on.
#define QUILLET_TRACE(...)                                                  \
  do {                                                                      \
    if (::quillet::TraceOn()) ::quillet::WriteTraceLine(::quillet::TraceText(__VA_ARGS__)); \
  } while (0)
