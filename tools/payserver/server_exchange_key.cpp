// ServerExchangeKey: RSA key generation, public blob export and session-key unwrapping.
#include "tools/payserver/server_exchange_key.h"

#include <string_view>
#include <vector>

#include "core/hex_text.h"
#include "core/wiped_text.h"

namespace quillet {
bool HexToBytes(const std::string& hex, std::string& bytes) {
  if (!IsUpperHexText(hex)) return false;
  const std::vector<unsigned char> decoded = HexToBytes(std::string_view(hex));
  bytes.assign(decoded.begin(), decoded.end());
  return true;
}

bool ServerExchangeKey::Acquire() {
  // The old key goes before the provider it belongs to. CRYPT_VERIFYCONTEXT keeps the new key in
  // memory, without a named key container.
  key_.reset();
  provider_.reset();
  return CryptAcquireContextA(provider_.put(), nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT) != FALSE;
}

bool ServerExchangeKey::Generate(DWORD bits) {
  if (!Acquire()) return false;
  // CryptGenKey takes the key size in the upper 16 bits of its flags: 1024 becomes 0x04000000.
  return CryptGenKey(provider_.get(), CALG_RSA_KEYX, bits << 16, key_.put()) != FALSE;
}

bool ServerExchangeKey::ImportPrivateKeyBlob(const std::string& blob) {
  if (!Acquire()) return false;
  return CryptImportKey(provider_.get(), reinterpret_cast<const BYTE*>(blob.data()),
                        static_cast<DWORD>(blob.size()), 0, 0, key_.put()) != FALSE;
}

std::string ServerExchangeKey::PublicKeyBlobHex() const {
  DWORD size = 0;
  if (!CryptExportKey(key_.get(), 0, PUBLICKEYBLOB, 0, nullptr, &size)) return std::string();
  std::vector<BYTE> blob(size);
  if (!CryptExportKey(key_.get(), 0, PUBLICKEYBLOB, 0, blob.data(), &size)) return std::string();
  return BytesToHex(blob.data(), size);
}

bool ServerExchangeKey::UnwrapSessionKey(const std::string& simpleBlobHex,
                                         std::string& keyBytes) const {
  std::string blob;
  if (!HexToBytes(simpleBlobHex, blob) || blob.empty()) return false;
  ScopedCryptKey sessionKey;
  if (!CryptImportKey(provider_.get(), reinterpret_cast<const BYTE*>(blob.data()),
                      static_cast<DWORD>(blob.size()), key_.get(), CRYPT_EXPORTABLE,
                      sessionKey.put())) {
    return false;
  }
  // A PLAINTEXTKEYBLOB is the blob header, the key length as a DWORD, then the key bytes.
  DWORD size = 0;
  if (!CryptExportKey(sessionKey.get(), 0, PLAINTEXTKEYBLOB, 0, nullptr, &size)) return false;
  std::vector<BYTE> plain(size);
  if (!CryptExportKey(sessionKey.get(), 0, PLAINTEXTKEYBLOB, 0, plain.data(), &size)) return false;
  constexpr DWORD kHeader = sizeof(BLOBHEADER) + sizeof(DWORD);
  if (size < kHeader) return false;
  DWORD length = 0;
  memcpy(&length, plain.data() + sizeof(BLOBHEADER), sizeof length);
  if (length > size - kHeader) return false;
  keyBytes.assign(reinterpret_cast<const char*>(plain.data() + kHeader), length);
  WipeBytes(plain.data(), plain.size());
  return true;
}

}  // namespace quillet
