// Reading, storing and clearing the protected SharedPassphrase setting.
#include "security/passphrase_setting.h"

#include <wincrypt.h>

#include <vector>

#include "core/wiped_text.h"
#include "framework/scoped_handle.h"
#include "security/passphrase_key.h"

namespace quillet {
namespace {

// A protected value of 32 characters is a few hundred bytes; anything far larger is not ours.
constexpr DWORD kMaxProtectedSize = 16 * 1024;

// Owns the output of CryptProtectData / CryptUnprotectData; wipes it before LocalFree.
class ScopedDataBlob {
 public:
  ScopedDataBlob() = default;
  ScopedDataBlob(const ScopedDataBlob&) = delete;
  ScopedDataBlob& operator=(const ScopedDataBlob&) = delete;
  ~ScopedDataBlob() { reset(); }

  bool valid() const { return blob_.pbData != nullptr; }
  explicit operator bool() const { return valid(); }
  const BYTE* data() const { return blob_.pbData; }
  DWORD size() const { return blob_.cbData; }

  void reset() {
    if (blob_.pbData == nullptr) return;
    WipeBytes(blob_.pbData, blob_.cbData);
    CloseKeepingLastError([this] { LocalFree(blob_.pbData); });
    blob_ = {0, nullptr};
  }
  // Frees what is held and returns the blob for the call that fills it.
  DATA_BLOB* put() {
    reset();
    return &blob_;
  }

 private:
  DATA_BLOB blob_ = {0, nullptr};
};

bool ReadProtectedValue(const SettingsKeyToRead& settings, std::vector<BYTE>& data) {
  if (settings.opened() != ERROR_SUCCESS) return false;
  // One read with room for the largest value of ours: a larger one answers ERROR_MORE_DATA and
  // is refused, as it would be by its size.
  data.resize(kMaxProtectedSize);
  DWORD type = 0;
  DWORD size = kMaxProtectedSize;
  if (RegQueryValueExW(settings.get(), kSharedPassphraseValue, nullptr, &type, data.data(),
                       &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size == 0 || size > kMaxProtectedSize)
    return false;
  data.resize(size);
  return true;
}

}  // namespace

bool ReadProtectedPassphrase(std::vector<BYTE>& stored) {
  const SettingsKeyToRead settings;
  return ReadProtectedPassphrase(settings, stored);
}

bool ReadProtectedPassphrase(const SettingsKeyToRead& settings, std::vector<BYTE>& stored) {
  stored.clear();
  if (ReadProtectedValue(settings, stored)) return true;
  stored.clear();
  return false;
}

bool ReadSharedPassphrase(SecretText& out) {
  out.Wipe();
  std::vector<BYTE> stored;
  const SettingsKeyToRead settings;
  if (!ReadProtectedValue(settings, stored)) return false;
  return UnprotectPassphrase(stored, out);
}

bool UnprotectPassphrase(const std::vector<BYTE>& stored, SecretText& out) {
  out.Wipe();
  if (stored.empty()) return false;
  // CryptUnprotectData only reads the input, whatever its declaration says.
  DATA_BLOB in = {static_cast<DWORD>(stored.size()), const_cast<BYTE*>(stored.data())};
  ScopedDataBlob plain;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          plain.put()))
    return false;
  std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (!IsValidSharedPassphrase(text)) return false;
  out.Assign(text.data(), text.size());
  return true;
}

DWORD StoreSharedPassphrase(std::string_view passphrase) {
  if (!IsValidSharedPassphrase(passphrase)) return ERROR_INVALID_DATA;
  // CryptProtectData only reads the input, whatever its declaration says.
  DATA_BLOB in = {static_cast<DWORD>(passphrase.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(passphrase.data()))};
  ScopedDataBlob sealed;
  if (!CryptProtectData(&in, L"Quillet SharedPassphrase", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, sealed.put()))
    return GetLastError();
  ScopedRegKey key;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, nullptr, 0,
                            KEY_SET_VALUE | kQuilletRegistryView, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = RegSetValueExW(key.get(), kSharedPassphraseValue, 0, REG_BINARY, sealed.data(),
                      sealed.size());
  return static_cast<DWORD>(rc);
}

DWORD ClearSharedPassphrase() { return ClearQuilletSetting(kSharedPassphraseValue); }

DWORD ClearQuilletSetting(const wchar_t* valueName) {
  ScopedRegKey key;
  // Query as well as set: whether anything else is left in the key is asked before it goes.
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                          KEY_SET_VALUE | KEY_QUERY_VALUE | kQuilletRegistryView, key.put());
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = RegDeleteValueW(key.get(), valueName);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return static_cast<DWORD>(rc);
  // A key of ours left with nothing in it goes too, so that a removed installation leaves no key.
  DWORD subkeys = 0;
  DWORD values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
      subkeys == 0 && values == 0) {
    key.reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, kQuilletRegistryView, 0);
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet
