// The trace as a benchmark drives it: switched on and off at once, into a folder of its own.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/machine_passphrase.h"
#include "trace/trace_settings.h"

namespace quillet::bench {

// Saves the machine's trace settings when made and points the trace at a new folder under the
// temporary folder; when it goes, the trace is off, the folder and its files are gone and the
// settings are as they were, value for value (a value that was absent is absent again), whichever
// way the run ended. Use reaches this process at once, not a second later.
class BenchTrace {
 public:
  BenchTrace();
  BenchTrace(const BenchTrace&) = delete;
  BenchTrace& operator=(const BenchTrace&) = delete;
  ~BenchTrace();

  bool ok() const { return !folder_.empty(); }
  // Stores level (the folder this object made, files of the default size) and reads it back now.
  bool Use(TraceLevel level);
  // The trace's lines in the folder so far, the files' headers not counted.
  size_t LinesWritten() const;

 private:
  struct SavedValue {
    const wchar_t* name;
    std::optional<testing::RawPassphraseSetting> raw;  // none: the value was absent
  };

  void RemoveFolder();
  void PutSettingsBack();

  std::vector<SavedValue> saved_;
  std::wstring folder_;
};

}  // namespace quillet::bench
