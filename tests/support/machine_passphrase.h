// The machine's SharedPassphrase setting as tests see it: raw reads and writes, kept across tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

// The registry value as it is stored, protected bytes and all.
struct RawPassphraseSetting {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

std::optional<RawPassphraseSetting> ReadRawPassphraseSetting();
bool WriteRawPassphraseSetting(DWORD type, const std::vector<BYTE>& bytes);

// Saves the machine's setting (a developer's demo value, say) when made and puts it back when
// it goes, so a test may store or clear the setting as it needs. Tests that use it change
// machine state: their program runs under the ctest lock "passphrase".
class SavedPassphraseSetting {
 public:
  SavedPassphraseSetting();
  SavedPassphraseSetting(const SavedPassphraseSetting&) = delete;
  SavedPassphraseSetting& operator=(const SavedPassphraseSetting&) = delete;
  ~SavedPassphraseSetting();

 private:
  std::optional<RawPassphraseSetting> saved_;
};

}  // namespace quillet::testing
