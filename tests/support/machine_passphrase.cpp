// Raw access to the machine's SharedPassphrase setting, and keeping it across tests.
#include "support/machine_passphrase.h"

#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"

namespace quillet::testing {

// Reads and writes one registry value as a bare type and bytes, without interpreting them, and
// builds the save and restore of a test on that pair. SavedPassphraseSetting reads the value when
// constructed; its destructor clears the setting and then writes the copy back if there is one.
std::optional<RawPassphraseSetting> ReadRawPassphraseSetting() {
  ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                    KEY_QUERY_VALUE | kQuilletRegistryView, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawPassphraseSetting raw;
  DWORD size = 0;
  // Without a data buffer this call only reports the size needed for the second one.
  if (RegQueryValueExW(key.get(), kSharedPassphraseValue, nullptr, &raw.type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  raw.bytes.resize(size);
  if (RegQueryValueExW(key.get(), kSharedPassphraseValue, nullptr, &raw.type, raw.bytes.data(),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call stores the byte count it delivered in size, so the vector is cut to that.
  raw.bytes.resize(size);
  return raw;
}

bool WriteRawPassphraseSetting(DWORD type, const std::vector<BYTE>& bytes) {
  ScopedRegKey key;
  // Opens the key or creates it when absent.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, nullptr, 0,
                      KEY_SET_VALUE | kQuilletRegistryView, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), kSharedPassphraseValue, 0, type, bytes.data(),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

SavedPassphraseSetting::SavedPassphraseSetting() : saved_(ReadRawPassphraseSetting()) {}

SavedPassphraseSetting::~SavedPassphraseSetting() {
  // Clearing comes first, so a setting that was absent at the start does not keep what the test
  // stored.
  ClearSharedPassphrase();
  if (saved_) WriteRawPassphraseSetting(saved_->type, saved_->bytes);
}

}  // namespace quillet::testing
