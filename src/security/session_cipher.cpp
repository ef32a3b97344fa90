// SessionCipher over CryptoAPI with the Microsoft Enhanced Cryptographic Provider.
#include "security/session_cipher.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/hex_text.h"
#include "core/server_message.h"
#include "core/wiped_text.h"
#include "security/passphrase_key.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"
#include "security/thread_passphrase_key.h"

namespace quillet {
namespace {

constexpr DWORD kChallengeBytes = 16;
constexpr size_t kSessionKeyBytes = 16;
// 128 bits in the upper word; the session key must leave the provider wrapped for the server.
constexpr DWORD kSessionKeyFlags = (128u << 16) | CRYPT_EXPORTABLE;


// RC4 over the whole buffer in one final call. The peer restarts the keystream for every
// message, and a final call makes the provider do the same for the next one.
bool Encipher(HCRYPTKEY key, std::vector<BYTE>& data) {
  if (data.empty()) return true;
  DWORD length = static_cast<DWORD>(data.size());
  return CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, length) && length == data.size();
}

bool Decipher(HCRYPTKEY key, std::vector<BYTE>& data) {
  if (data.empty()) return true;
  DWORD length = static_cast<DWORD>(data.size());
  return CryptDecrypt(key, 0, TRUE, 0, data.data(), &length) && length == data.size();
}

}  // namespace

SessionCipher::~SessionCipher() { Release(); }

bool SessionCipher::Initialize() {
  const SettingsKeyToRead settings;
  return Initialize(settings);
}

bool SessionCipher::Initialize(const SettingsKeyToRead& settings) {
  Release();
  errorText_.clear();
  errorDetail_ = 0;
  DWORD detail = 0;
  switch (AcquireSettingPassphraseKey(settings, provider, passphraseKey, detail)) {
    case PassphraseKeyStatus::kReady:
      break;
    case PassphraseKeyStatus::kNotConfigured:
      return Fail(kPassphraseNotConfiguredText);
    case PassphraseKeyStatus::kCryptoFailed:
      return Fail(kCryptoFailedText, detail);
  }
  if (!CryptGenKey(provider.get(), CALG_RC4, kSessionKeyFlags, sessionKey.put()))
    return Fail(kCryptoFailedText, GetLastError());
  return true;
}

bool SessionCipher::InitializeWithPassphrase(const std::string& passphrase) {
  return Prepare(passphrase);
}

bool SessionCipher::Prepare(std::string_view passphrase) {
  Release();
  errorText_.clear();
  errorDetail_ = 0;
  if (!IsValidSharedPassphrase(passphrase)) return Fail(kPassphraseNotConfiguredText);
  // An ephemeral context: no key container, nothing written to disk.
  if (!CryptAcquireContextA(provider.put(), nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT))
    return Fail(kCryptoFailedText, GetLastError());
  if (!DerivePassphraseKey(provider.get(), passphrase, BuildPassphraseTransform(), passphraseKey))
    return Fail(kCryptoFailedText, GetLastError());
  if (!CryptGenKey(provider.get(), CALG_RC4, kSessionKeyFlags, sessionKey.put()))
    return Fail(kCryptoFailedText, GetLastError());
  return true;
}

bool SessionCipher::Fail(const char* text, DWORD detail) {
  Release();
  errorText_ = text;
  errorDetail_ = detail;
  return false;
}

void SessionCipher::Release() {
  // Keys go before the provider that made them.
  passphraseKey.reset();
  sessionKey.reset();
  provider.reset();
  exportedKeyHex.clear();
}

bool SessionCipher::EncryptToHex(std::string& out, const std::string& in) {
  if (!sessionKey) return false;
  // The plain request carries the card's track until the provider has enciphered it.
  std::vector<BYTE> data(in.begin(), in.end());
  WipedOnExit wipe(data);
  if (!Encipher(sessionKey.get(), data)) return false;
  out = BytesToHex(data.data(), data.size());
  return true;
}

bool SessionCipher::DecryptFromHex(const std::string& in, std::string& out) {
  if (in.size() % 2 != 0 || !sessionKey) return false;
  std::vector<BYTE> data = HexToBytes(in);
  // One NUL more than the text needs, reserved now so that the deciphered bytes never move.
  data.reserve(data.size() + 1);
  // The buffer of plain text (a reply with its working keys) is wiped whole when it goes.
  WipedOnExit wipe(data);
  if (!Decipher(sessionKey.get(), data)) return false;
  // The text ends at its first NUL, as the peer's C strings do.
  data.push_back(0);
  out.assign(reinterpret_cast<const char*>(data.data()));
  return true;
}

bool SessionCipher::MakeChallenge(std::string& out) {
  out.clear();
  BYTE random[kChallengeBytes];
  if (!provider || !CryptGenRandom(provider.get(), kChallengeBytes, random)) return false;
  out = BytesToHex(random, kChallengeBytes);
  return true;
}

std::string SessionCipher::AnswerChallenge(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0 || !passphraseKey) return std::string();
  std::vector<BYTE> data = HexToBytes(hex);
  if (!Encipher(passphraseKey.get(), data)) return std::string();
  return BytesToHex(data.data(), data.size());
}

std::string SessionCipher::AnswerServerChallenge(const std::string& message) {
  std::string challenge = quillet::ExtractChallenge(message);
  if (challenge.empty()) return std::string();
  return AnswerChallenge(challenge);
}

bool SessionCipher::ImportServerKey(const std::string& message) {
  std::vector<BYTE> publicKeyBlob;
  uint32_t bits = 0;
  ReadServerKeyBlob(message, publicKeyBlob, bits);
  // An unread key leaves the blob empty, which the import refuses.
  return ImportServerKeyBlob(publicKeyBlob);
}

bool SessionCipher::ImportServerKeyBlob(const std::vector<BYTE>& publicKeyBlob) {
  exportedKeyHex.clear();
  if (!provider || !sessionKey) return false;
  uint32_t bits = 0;
  if (!IsRsaPublicKeyBlob(publicKeyBlob, bits)) return false;
  ScopedCryptKey serverKey;
  if (!CryptImportKey(provider.get(), publicKeyBlob.data(),
                      static_cast<DWORD>(publicKeyBlob.size()), 0, 0, serverKey.put()))
    return false;
  DWORD size = 0;
  if (!CryptExportKey(sessionKey.get(), serverKey.get(), SIMPLEBLOB, 0, nullptr, &size))
    return false;
  std::vector<BYTE> simpleBlob(size);
  if (!CryptExportKey(sessionKey.get(), serverKey.get(), SIMPLEBLOB, 0, simpleBlob.data(), &size))
    return false;
  exportedKeyHex = BytesToHex(simpleBlob.data(), size);
  return true;
}

bool SessionCipher::UseSessionKey(const unsigned char* key, size_t count) {
  if (!provider || key == nullptr || count != kSessionKeyBytes) return false;
  // PLAINTEXTKEYBLOB: BLOBHEADER, the key length, the key bytes.
  struct {
    BLOBHEADER header;
    DWORD length;
    BYTE bytes[kSessionKeyBytes];
  } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RC4}, kSessionKeyBytes, {}};
  static_assert(sizeof(blob) == 12 + kSessionKeyBytes, "no padding in the provider's blob");
  std::copy(key, key + count, blob.bytes);
  ScopedCryptKey imported;
  bool ok = CryptImportKey(provider.get(), reinterpret_cast<const BYTE*>(&blob), sizeof(blob), 0,
                           CRYPT_EXPORTABLE, imported.put());
  WipeBytes(&blob, sizeof(blob));
  if (!ok) return false;
  sessionKey = std::move(imported);
  // A key wrapped earlier belongs to the key just replaced.
  exportedKeyHex.clear();
  return true;
}

}  // namespace quillet
