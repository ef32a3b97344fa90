// The machine's SharedPassphrase setting, and the pinned keys and trace settings beside it, as
// tests see them: raw reads and writes, kept across tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

// The registry value as it is stored, protected bytes and all.
struct RawPassphraseSetting {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

std::optional<RawPassphraseSetting> ReadRawPassphraseSetting();
bool WriteRawPassphraseSetting(DWORD type, const std::vector<BYTE>& bytes);

// Any value of the same key (PinnedServerKeys beside SharedPassphrase), as it is stored.
std::optional<RawPassphraseSetting> ReadRawSetting(const wchar_t* valueName);
bool WriteRawSetting(const wchar_t* valueName, DWORD type, const std::vector<BYTE>& bytes);
// The bytes of a REG_MULTI_SZ that holds these lines.
std::vector<BYTE> MultiStringBytes(const std::vector<std::string>& lines);

// Saves the machine's PinnedServerKeys setting and clears it when made, so that a test runs
// unpinned unless it pins, and puts it back when it goes.
class SavedPinnedKeysSetting {
 public:
  SavedPinnedKeysSetting();
  SavedPinnedKeysSetting(const SavedPinnedKeysSetting&) = delete;
  SavedPinnedKeysSetting& operator=(const SavedPinnedKeysSetting&) = delete;
  ~SavedPinnedKeysSetting();

 private:
  std::optional<RawPassphraseSetting> saved_;
};

// Saves the machine's trace settings (TraceLevel, TraceFolder, TraceFileBytes, TraceFiles) and
// clears them when made, so that a test runs with the trace off unless it turns it on, and puts
// them back when it goes.
class SavedTraceSettings {
 public:
  SavedTraceSettings();
  SavedTraceSettings(const SavedTraceSettings&) = delete;
  SavedTraceSettings& operator=(const SavedTraceSettings&) = delete;
  ~SavedTraceSettings();

 private:
  std::vector<std::pair<const wchar_t*, std::optional<RawPassphraseSetting>>> saved_;
};

// Saves the machine's setting (a developer's demo value, say) when made and puts it back when
// it goes, so a test may store or clear the setting as it needs. The pinned keys and the trace
// settings beside it are kept the same way, and cleared meanwhile. Tests that use it change
// machine state: their program runs in a Wine prefix of its own kind (quillet_test's PREFIX),
// never in the tests' shared prefix, whose programs read the tests' settings side by side.
class SavedPassphraseSetting {
 public:
  SavedPassphraseSetting();
  SavedPassphraseSetting(const SavedPassphraseSetting&) = delete;
  SavedPassphraseSetting& operator=(const SavedPassphraseSetting&) = delete;
  ~SavedPassphraseSetting();

 private:
  std::optional<RawPassphraseSetting> saved_;
  SavedPinnedKeysSetting pins_;
  SavedTraceSettings trace_;
};

// The tests' settings of their shared Wine prefix: the test passphrase (cipher_vectors::
// kPassphrase) as the SharedPassphrase, nothing pinned, the trace off. The prefix's first test
// (tests/support/test_settings_main.cpp) stores them once, keeping what was there for its last
// test to put back; programs that need them only read them, side by side, and programs that
// change them run in a prefix of their own.
DWORD StoreTestSettings();
// What of the machine's settings is not the tests' settings, one line each; empty when they are.
std::string TestSettingsDifference();

}  // namespace quillet::testing
