// Raw access to the machine's SharedPassphrase setting and the pins and trace settings beside it,
// and keeping them across tests.
#include "tests/support/machine_passphrase.h"

#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "tests/support/cipher_vectors.h"
#include "trace/trace_settings.h"

namespace quillet::testing {

std::optional<RawPassphraseSetting> ReadRawSetting(const wchar_t* valueName) {
  ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                    KEY_QUERY_VALUE | kQuilletRegistryView, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawPassphraseSetting raw;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), valueName, nullptr, &raw.type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  raw.bytes.resize(size);
  if (RegQueryValueExW(key.get(), valueName, nullptr, &raw.type, raw.bytes.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  raw.bytes.resize(size);
  return raw;
}

bool WriteRawSetting(const wchar_t* valueName, DWORD type, const std::vector<BYTE>& bytes) {
  ScopedRegKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, nullptr, 0,
                      KEY_SET_VALUE | kQuilletRegistryView, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), valueName, 0, type, bytes.data(),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

std::optional<RawPassphraseSetting> ReadRawPassphraseSetting() {
  return ReadRawSetting(kSharedPassphraseValue);
}

bool WriteRawPassphraseSetting(DWORD type, const std::vector<BYTE>& bytes) {
  return WriteRawSetting(kSharedPassphraseValue, type, bytes);
}

std::vector<BYTE> MultiStringBytes(const std::vector<std::string>& lines) {
  std::wstring text;
  for (const std::string& line : lines) {
    text.append(line.begin(), line.end());
    text += L'\0';
  }
  text += L'\0';
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

SavedPinnedKeysSetting::SavedPinnedKeysSetting() : saved_(ReadRawSetting(kPinnedServerKeysValue)) {
  ClearServerKeyPins();
}

SavedPinnedKeysSetting::~SavedPinnedKeysSetting() {
  ClearServerKeyPins();
  if (saved_) WriteRawSetting(kPinnedServerKeysValue, saved_->type, saved_->bytes);
}

SavedTraceSettings::SavedTraceSettings() {
  for (const wchar_t* name :
       {kTraceLevelValue, kTraceFolderValue, kTraceFileBytesValue, kTraceFilesValue}) {
    saved_.emplace_back(name, ReadRawSetting(name));
  }
  ClearTraceSettings();
}

SavedTraceSettings::~SavedTraceSettings() {
  ClearTraceSettings();
  for (const auto& [name, value] : saved_) {
    if (value) WriteRawSetting(name, value->type, value->bytes);
  }
}

SavedPassphraseSetting::SavedPassphraseSetting() : saved_(ReadRawPassphraseSetting()) {}

SavedPassphraseSetting::~SavedPassphraseSetting() {
  // Clearing comes first, so a setting that was absent at the start does not keep what the test
  // stored.
  ClearSharedPassphrase();
  if (saved_) WriteRawPassphraseSetting(saved_->type, saved_->bytes);
}

DWORD StoreTestSettings() {
  if (const DWORD stored = StoreSharedPassphrase(cipher_vectors::kPassphrase);
      stored != ERROR_SUCCESS) {
    return stored;
  }
  if (const DWORD cleared = ClearServerKeyPins(); cleared != ERROR_SUCCESS) return cleared;
  return ClearTraceSettings();
}

std::string TestSettingsDifference() {
  std::string difference;
  SecretText passphrase;
  if (!ReadSharedPassphrase(passphrase)) {
    difference += "no readable SharedPassphrase is set\n";
  } else if (passphrase.View() != cipher_vectors::kPassphrase) {
    difference += "the SharedPassphrase is not the test passphrase\n";
  }
  if (ReadRawSetting(kPinnedServerKeysValue)) difference += "PinnedServerKeys is set\n";
  for (const wchar_t* name :
       {kTraceLevelValue, kTraceFolderValue, kTraceFileBytesValue, kTraceFilesValue}) {
    if (ReadRawSetting(name)) {
      difference += "a trace setting is set: ";
      for (const wchar_t* c = name; *c; ++c) difference += static_cast<char>(*c);
      difference += "\n";
    }
  }
  return difference;
}

}  // namespace quillet::testing
