// Reading, storing and clearing the PinnedServerKeys setting, and the fingerprints it holds.
#include "security/server_key_pins.h"

#include <wincrypt.h>

#include <mutex>
#include <utility>

#include "core/hex_text.h"
#include "framework/scoped_crypt.h"
#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"
#include "security/session_cipher.h"

namespace quillet {
namespace {

// A few hundred fingerprints at most; anything far larger is not ours.
constexpr DWORD kMaxPinsBytes = 64 * 1024;
// Counts raw bytes, so 65,536 holds 504 ungrouped fingerprints: each takes 64 characters and a
// NUL, 130 bytes, and the closing NUL takes 2 more.
constexpr DWORD kSha256Bytes = 32;

std::string ErrorNumber(LONG error) { return " (error " + std::to_string(error) + ")"; }

// The lines of a REG_MULTI_SZ as it was read: its trailing NULs dropped, then split at each NUL.
// False with reason set when a line is empty or not a fingerprint, or there is none.
bool ParsePinLines(const std::wstring& data, std::vector<std::string>& fingerprints,
                   std::string& reason) {
  size_t end = data.size();
  while (end > 0 && data[end - 1] == L'\0') --end;
  if (end == 0) {
    reason = "it lists no key";
    return false;
  }
  size_t line = 1;
  // start and stop index into data, and end excludes the dropped NULs. Two ungrouped fingerprints
  // stored with both closing NULs give 131 characters and end = 129: the first pass covers 0 to
  // 64, the second 65 to 129, then start becomes 130 and the loop ends.
  for (size_t start = 0; start <= end; ++line) {
    size_t stop = data.find(L'\0', start);
    if (stop == std::wstring::npos || stop > end) stop = end;
    std::string narrow;
    bool ascii = true;
    for (size_t i = start; i < stop; ++i) {
      // Has to be checked on the wide character: the cast below keeps only the low byte, so U+0141
      // would turn into 'A' and could pass as a digit.
      ascii = ascii && data[i] < 0x80;
      narrow += static_cast<char>(data[i]);
    }
    std::string fingerprint;
    if (!ascii || !ParseFingerprint(narrow, fingerprint)) {
      reason = "line " + std::to_string(line) + " is not a SHA-256 fingerprint";
      return false;
    }
    // Stored without colons whichever form the line had, because Accepts compares whole strings.
    // On a later bad line the entries gathered so far stay in the vector, and the caller drops
    // them.
    fingerprints.push_back(fingerprint);
    start = stop + 1;
  }
  return true;
}

}  // namespace

// Starts from the default object, whose state takes every key, so the state must be overwritten
// here for Accepts to refuse.
ServerKeyPins ServerKeyPins::Unreadable(std::string reason) {
  ServerKeyPins pins;
  pins.state_ = State::kUnreadable;
  pins.reason_ = std::move(reason);
  return pins;
}

bool ServerKeyPins::Accepts(const std::string& fingerprint) const {
  switch (state_) {
    case State::kNone:
      return true;
    case State::kUnreadable:
      return false;
    case State::kPinned:
      break;
  }
  // The constructor does not check its list, so this length test keeps an empty or cut-off
  // fingerprint from matching an equally malformed entry.
  if (fingerprint.size() != kFingerprintHexLength) return false;
  for (const std::string& pinned : fingerprints_) {
    if (pinned == fingerprint) return true;
  }
  return false;
}

ServerKeyPins ReadServerKeyPins() {
  const SettingsKeyToRead settings;
  return ReadServerKeyPins(settings);
}

// Only ERROR_FILE_NOT_FOUND, for the key or for the value, means that nothing is pinned. Any other
// failure becomes Unreadable, so an access error refuses keys rather than accepting them.
ServerKeyPins ReadServerKeyPins(const SettingsKeyToRead& settings) {
  LONG rc = settings.opened();
  if (rc == ERROR_FILE_NOT_FOUND) return ServerKeyPins();
  if (rc != ERROR_SUCCESS) {
    return ServerKeyPins::Unreadable("its key cannot be opened" + ErrorNumber(rc));
  }
  const HKEY key = settings.get();
  DWORD type = 0;
  DWORD size = 0;
  rc = RegQueryValueExW(key, kPinnedServerKeysValue, nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return ServerKeyPins();
  if (rc != ERROR_SUCCESS) return ServerKeyPins::Unreadable("it cannot be read" + ErrorNumber(rc));
  if (type != REG_MULTI_SZ) {
    return ServerKeyPins::Unreadable("it is not a list of texts (REG_MULTI_SZ)");
  }
  if (size > kMaxPinsBytes) return ServerKeyPins::Unreadable("it is too long");
  // Room for the terminating NULs a writer may have left out.
  std::wstring data(size / sizeof(wchar_t) + 2, L'\0');
  DWORD got = size;
  rc = RegQueryValueExW(key, kPinnedServerKeysValue, nullptr, &type,
                        reinterpret_cast<BYTE*>(data.data()), &got);
  // A value that grew after its size was asked ends up here with ERROR_MORE_DATA and is refused,
  // not retried.
  if (rc != ERROR_SUCCESS) return ServerKeyPins::Unreadable("it cannot be read" + ErrorNumber(rc));
  // Changed between the two reads, or not whole UTF-16 text.
  if (type != REG_MULTI_SZ || got > size || got % sizeof(wchar_t) != 0) {
    return ServerKeyPins::Unreadable("it is not a list of texts (REG_MULTI_SZ)");
  }
  data.resize(got / sizeof(wchar_t));
  std::vector<std::string> fingerprints;
  std::string reason;
  if (!ParsePinLines(data, fingerprints, reason)) return ServerKeyPins::Unreadable(reason);
  return ServerKeyPins(std::move(fingerprints));
}

DWORD StoreServerKeyPins(const std::vector<std::string>& fingerprints) {
  if (fingerprints.empty()) return ERROR_INVALID_DATA;
  std::wstring data;
  for (const std::string& fingerprint : fingerprints) {
    std::string canonical;
    // ParseFingerprint also takes the grouped form, so the comparison is what limits the stored
    // text to 64 digits without colons. The whole list is checked before the registry is touched.
    if (!ParseFingerprint(fingerprint, canonical) || canonical != fingerprint) {
      return ERROR_INVALID_DATA;
    }
    data.append(fingerprint.begin(), fingerprint.end());
    data += L'\0';
  }
  // The second NUL in a row ends the REG_MULTI_SZ list. One fingerprint makes 66 characters,
  // written as 132 bytes.
  data += L'\0';
  ScopedRegKey key;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, nullptr, 0,
                            KEY_SET_VALUE | kQuilletRegistryView, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = RegSetValueExW(key.get(), kPinnedServerKeysValue, 0, REG_MULTI_SZ,
                      reinterpret_cast<const BYTE*>(data.data()),
                      static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  return static_cast<DWORD>(rc);
}

DWORD ClearServerKeyPins() { return ClearQuilletSetting(kPinnedServerKeysValue); }

bool Sha256Hex(const unsigned char* bytes, size_t count, std::string& hex) {
  hex.clear();
  // SHA-256 needs the RSA and AES provider: the control's own provider has no SHA-2. Its name
  // differs across Windows releases, so the type's default provider is asked for.
  ScopedCryptProvider provider;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    return false;
  }
  ScopedCryptHash hash;
  if (!CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put())) return false;
  if (count > 0 && !CryptHashData(hash.get(), bytes, static_cast<DWORD>(count), 0)) return false;
  BYTE digest[kSha256Bytes];
  DWORD size = sizeof digest;
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &size, 0) || size != kSha256Bytes) {
    return false;
  }
  hex = BytesToHex(digest, size);
  return true;
}

bool ServerKeyFingerprint(const std::vector<BYTE>& blob, std::string& hex) {
  static std::mutex guard;
  static std::vector<BYTE> lastBlob;
  static std::string lastFingerprint;  // empty until a hash succeeded
  {
    std::lock_guard<std::mutex> lock(guard);
    // Before the first success lastBlob is empty and would equal an empty blob; the fingerprint
    // test prevents that false hit.
    if (!lastFingerprint.empty() && lastBlob == blob) {
      hex = lastFingerprint;
      return true;
    }
  }
  // Hashed without the lock, so a slow provider does not hold up other threads. Two threads may
  // hash the same blob, and the last to finish sets the remembered pair. A failed hash leaves that
  // pair as it was.
  if (!Sha256Hex(blob.data(), blob.size(), hex)) return false;
  std::lock_guard<std::mutex> lock(guard);
  lastBlob = blob;
  lastFingerprint = hex;
  return true;
}

bool ParseFingerprint(std::string_view text, std::string& fingerprint) {
  // Either 64 digits, or 32 pairs with one colon between each two.
  const bool grouped = text.size() == kFingerprintHexLength + kFingerprintHexLength / 2 - 1;
  if (!grouped && text.size() != kFingerprintHexLength) return false;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    // In the grouped form of 95 characters the colons fall at 2, 5, 8 and so on up to 92, leaving
    // 64 digits.
    if (grouped && i % 3 == 2) {
      if (text[i] != ':') return false;
      continue;
    }
    if (!IsUpperHexDigit(text[i])) return false;
    digits += text[i];
  }
  // Assigned only after the whole text has passed, so a refused text leaves the caller's string
  // unchanged.
  fingerprint = digits;
  return true;
}

// Does not validate its input: 64 digits become 95 characters, an empty string stays empty, and an
// odd length ends in a single character.
std::string GroupFingerprint(const std::string& fingerprint) {
  std::string grouped;
  for (size_t i = 0; i < fingerprint.size(); i += 2) {
    if (i > 0) grouped += ':';
    grouped += fingerprint.substr(i, 2);
  }
  return grouped;
}

}  // namespace quillet
