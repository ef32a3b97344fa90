// The passphrase transform and the derivation of the RC4 passphrase key.
#include "security/passphrase_key.h"

#include <algorithm>

#include "core/wiped_text.h"

#ifndef QUILLET_PASSPHRASE_EVEN_ADDEND
#error "QUILLET_PASSPHRASE_EVEN_ADDEND comes from the build configuration"
#endif

namespace quillet {
namespace {

// 128 bits in the upper word, no CRYPT_EXPORTABLE and no CRYPT_CREATE_SALT: the peer derives
// the same bare key from the same digest.
constexpr DWORD kPassphraseKeyFlags = 128u << 16;

}  // namespace

PassphraseTransform BuildPassphraseTransform() {
  return {QUILLET_PASSPHRASE_EVEN_ADDEND, QUILLET_PASSPHRASE_ODD_ADDEND,
          QUILLET_PASSPHRASE_ZERO_REPLACEMENT};
}

bool TransformPassphrase(std::string_view passphrase, const PassphraseTransform& constants,
                         unsigned char (&buffer)[kPassphraseBufferSize]) {
  std::fill(std::begin(buffer), std::end(buffer), 0);
  // The length check is what keeps the loop inside the buffer.
  static_assert(kSharedPassphraseLength <= kPassphraseBufferSize);
  if (!IsValidSharedPassphrase(passphrase)) return false;
  for (size_t i = 0; i < passphrase.size(); ++i) {
    unsigned char addend = (i % 2 == 0) ? constants.evenAddend : constants.oddAddend;
    unsigned char value = static_cast<unsigned char>(passphrase[i]);
    value = static_cast<unsigned char>(value + addend);
    buffer[i] = value != 0 ? value : constants.zeroReplacement;
  }
  return true;
}

bool DerivePassphraseKey(HCRYPTPROV provider, std::string_view passphrase,
                         const PassphraseTransform& constants, ScopedCryptKey& key) {
  key.reset();
  unsigned char transformed[kPassphraseBufferSize];
  if (!TransformPassphrase(passphrase, constants, transformed)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  ScopedCryptHash hash;
  bool ok = CryptCreateHash(provider, CALG_MD5, 0, 0, hash.put()) &&
            CryptHashData(hash.get(), transformed, static_cast<DWORD>(passphrase.size()), 0) &&
            CryptDeriveKey(provider, CALG_RC4, hash.get(), kPassphraseKeyFlags, key.put());
  DWORD error = GetLastError();
  WipeBytes(transformed, sizeof(transformed));
  if (!ok) {
    key.reset();
    SetLastError(error);
  }
  return ok;
}

}  // namespace quillet
