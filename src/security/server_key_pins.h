// The machine's PinnedServerKeys setting: the server keys a login may go to, by SHA-256 fingerprint.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "security/settings_key.h"

namespace quillet {

// Beside SharedPassphrase, under the same key and in the same 32-bit view: REG_MULTI_SZ, one
// fingerprint a line, each the SHA-256 of a server's PUBLICKEYBLOB (the bytes its greeting
// carries in hexadecimal) written as 64 upper-case hexadecimal characters, with or without a
// colon between the bytes. Without the value nothing is pinned and every server key is taken;
// with it, a login goes only to a server whose key is listed. A value that is there but cannot
// be read, or holds anything else, pins to nothing: every key is refused until it is set again
// or cleared, so a damaged setting never turns pinning off by itself.
inline constexpr wchar_t kPinnedServerKeysValue[] = L"PinnedServerKeys";
inline constexpr size_t kFingerprintHexLength = 64;

// The pins one exchange goes by, read once before it connects.
class ServerKeyPins {
 public:
  enum class State { kNone, kPinned, kUnreadable };

  // Nothing pinned: every key is taken.
  ServerKeyPins() = default;
  // Pinned to these fingerprints (64 upper-case hexadecimal characters each).
  explicit ServerKeyPins(std::vector<std::string> fingerprints)
      : state_(State::kPinned), fingerprints_(std::move(fingerprints)) {}
  // The setting is there but unusable: no key is taken. reason says why, for the tool.
  static ServerKeyPins Unreadable(std::string reason);

  State GetState() const { return state_; }
  // Whether a login must look at the server's key at all.
  bool IsActive() const { return state_ != State::kNone; }
  const std::vector<std::string>& Fingerprints() const { return fingerprints_; }
  const std::string& UnreadableReason() const { return reason_; }

  // Whether a login may go to the server whose key has this fingerprint.
  bool Accepts(const std::string& fingerprint) const;

 private:
  State state_ = State::kNone;
  std::vector<std::string> fingerprints_;
  std::string reason_;
};

// The machine's setting as it stands; see above for what an absent or unusable value means.
ServerKeyPins ReadServerKeyPins();
// The same from the request's open settings key.
ServerKeyPins ReadServerKeyPins(const SettingsKeyToRead& settings);

// Writes the fingerprints (64 upper-case hexadecimal characters each) as the whole setting.
// ERROR_SUCCESS when written; ERROR_INVALID_DATA, with nothing changed, when the list is empty or
// one of them is not a fingerprint; otherwise the Win32 error of the step that failed.
DWORD StoreServerKeyPins(const std::vector<std::string>& fingerprints);

// Removes the setting (and the key when nothing else is left in it): nothing is pinned any more.
// ERROR_SUCCESS when no value is left (also when there was none).
DWORD ClearServerKeyPins();

// SHA-256 of the bytes as 64 upper-case hexadecimal characters; false, with hex empty, when the
// platform's provider cannot hash.
bool Sha256Hex(const unsigned char* bytes, size_t count, std::string& hex);

// Sha256Hex of a server's PUBLICKEYBLOB. A server keeps its key from one login to the next, so
// the process remembers the last public key it hashed, byte for byte, with its fingerprint: a
// login to that server again skips acquiring the platform's provider, the costly part of the hash
// (about half a millisecond under Wine). Any other blob is hashed; any thread may call.
bool ServerKeyFingerprint(const std::vector<BYTE>& blob, std::string& hex);

// A fingerprint as 64 upper-case hexadecimal characters, from that form or from the grouped
// one ("AB:CD:..."); false for anything else.
bool ParseFingerprint(std::string_view text, std::string& fingerprint);

// The grouped form people compare by eye: "AB:CD:...:EF".
std::string GroupFingerprint(const std::string& fingerprint);

}  // namespace quillet
