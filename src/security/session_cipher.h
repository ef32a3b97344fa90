// SessionCipher: the passphrase key and session key of one exchange, and the hexadecimal text.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/hex_text.h"
#include "core/reply_reader.h"
#include "framework/scoped_crypt.h"
#include "security/settings_key.h"

namespace quillet {

// The keys of one exchange with a payment server: the RC4 passphrase key, which answers the
// login challenges of both sides, and a random RC4 session key, which enciphers the request and
// the reply and travels to the server wrapped with the server's RSA key. Enciphered bytes travel
// as hexadecimal text, two upper-case characters per byte, high nibble first.
//
// Make one per exchange, on the thread that runs it; Initialize first, then the login steps, then
// EncryptToHex and DecryptFromHex. The provider context is ephemeral and nothing is written to
// disk, so no key outlives the object. Release (or destruction) returns it to the empty state.
// It is the reply reader's decipherer (core/reply_reader.h).
class SessionCipher : public ReplyDecipher {
 public:
  SessionCipher() = default;
  SessionCipher(const SessionCipher&) = delete;
  SessionCipher& operator=(const SessionCipher&) = delete;
  ~SessionCipher() override;

  // Reads the machine's SharedPassphrase setting and prepares the provider, the passphrase key
  // and the session key. False leaves the object empty, with the reason in GetErrorText. On a
  // thread that holds its caches the provider and passphrase key are the thread's, kept while
  // the setting's stored bytes stay the same (security/thread_passphrase_key.h); the session key
  // is this exchange's alone either way.
  bool Initialize();
  // The same, the setting read from the request's open settings key.
  bool Initialize(const SettingsKeyToRead& settings);
  // The same steps with the passphrase given rather than read from the setting (the simulated
  // server and in-process tests use this). The caller owns, and should wipe, its copy.
  bool InitializeWithPassphrase(const std::string& passphrase);
  // Destroys both keys, releases the provider and empties ExportedKeyHex. Safe at any time.
  void Release();

  // true and out = hexadecimal ciphertext of in under the session key; false and out unchanged.
  bool EncryptToHex(std::string& out, const std::string& in);
  // true and out = plaintext (up to its first NUL) of the hexadecimal in; false and out unchanged.
  bool DecryptFromHex(const std::string& in, std::string& out) override;
  // true and out = 32 hexadecimal characters from 16 random bytes; false and out empty.
  bool MakeChallenge(std::string& out);
  // Hexadecimal ciphertext of the decoded challenge under the passphrase key; empty on failure.
  std::string AnswerChallenge(const std::string& hex);
  // AnswerChallenge of the challenge in a server message (ExtractChallenge, core/server_message.h);
  // empty when it holds none.
  std::string AnswerServerChallenge(const std::string& message);
  // Takes the server's PUBLICKEYBLOB (hexadecimal, between DC1 and DC2) from the message
  // (ReadServerKeyBlob, core/server_message.h) and wraps the session key with it as a SIMPLEBLOB
  // into ExportedKeyHex.
  bool ImportServerKey(const std::string& message);
  // The same with the blob already decoded. Bytes that are not an RSA key-exchange public key of
  // a size the client takes (IsRsaPublicKeyBlob) never reach the provider.
  bool ImportServerKeyBlob(const std::vector<BYTE>& blob);
  // The session key wrapped for the server; empty until ImportServerKey succeeds.
  const std::string& ExportedKeyHex() const { return exportedKeyHex; }

  // Replaces the session key with known key bytes (a 16-byte RC4 key), for known-answer checks
  // and for the simulated server, which enciphers with the key the client sent it.
  bool UseSessionKey(const unsigned char* key, size_t count);

  // The hexadecimal of core/hex_text.h under the cipher's name; the control's code calls core's.
  static std::string BytesToHex(const unsigned char* bytes, size_t count) {
    return quillet::BytesToHex(bytes, count);
  }
  static unsigned char HexPairToByte(char high, char low) {
    return quillet::HexPairToByte(high, low);
  }

  // Why the last Initialize failed: "SharedPassphrase not configured." when the setting is
  // missing or not 32 hexadecimal characters, otherwise the standard text of the CryptoAPI
  // failure, so a caller can pass it on as the text of its return code as it is.
  std::string GetErrorText() const { return errorText_; }
  // The Win32 error of the CryptoAPI call behind the last Initialize failure, for a trace; 0 when
  // the failure was the setting's. Hosts see only GetErrorText.
  DWORD GetErrorDetail() const { return errorDetail_; }

 private:
  bool Prepare(std::string_view passphrase);
  bool Fail(const char* text, DWORD detail = 0);

  std::string exportedKeyHex;
  ScopedCryptProvider provider;
  ScopedCryptKey sessionKey;
  ScopedCryptKey passphraseKey;
  std::string errorText_;
  DWORD errorDetail_ = 0;
};

// The standard reasons GetErrorText gives.
inline constexpr char kPassphraseNotConfiguredText[] = "SharedPassphrase not configured.";
inline constexpr char kCryptoFailedText[] =
    "128 bit CryptoAPI Failed. Requires IE5(or higher) with High Encryption Pack";

}  // namespace quillet
