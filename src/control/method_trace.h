// MethodTrace: one method call of the control in the trace, from its start to its outcome.
#pragma once

#include <windows.h>

#include <string>

#include "trace/trace.h"

namespace quillet {

// Made first thing in a method, on the control's thread: the settings are looked at again if
// they are a second old, the thread's lines name the control until the method returns, and the
// call's start and end are written with what the call ended in and how long it took. Costs one
// check when the trace is off.
class MethodTrace {
 public:
  // The detail's pieces (TraceText) say what the call was given; they are joined only when the
  // trace is on.
  template <class... Detail>
  MethodTrace(unsigned control, const char* method, const Detail&... detail)
      : scope_(control), method_(method) {
    RefreshTrace();
    if (!TraceOn()) return;
    on_ = true;
    start_ = GetTickCount();
    WriteTraceLine(TraceText(method_, " begins", sizeof...(detail) == 0 ? "" : ": ", detail...));
  }
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;
  ~MethodTrace() {
    if (!on_) return;
    WriteTraceLine(TraceText(method_, " ends", outcome_.empty() ? "" : ": ", outcome_, " in ",
                             GetTickCount() - start_, " ms"));
  }

  // The response document the call answers with: its code, and at the full level the document.
  void Answer(const std::string& response) {
    if (!on_) return;
    outcome_ = ResponseCodeForTrace(response);
    TraceDocument("response to the POS", response);
  }
  // Any other outcome, in words.
  void Outcome(std::string text) {
    if (on_) outcome_ = std::move(text);
  }

 private:
  TraceControlScope scope_;
  const char* method_;
  bool on_ = false;
  DWORD start_ = 0;
  std::string outcome_;
};

}  // namespace quillet
