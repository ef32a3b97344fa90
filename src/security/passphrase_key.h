// The passphrase transform and the RC4 passphrase key derived from it, for client and server alike.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <string_view>

#include "core/shared_passphrase.h"
#include "framework/scoped_crypt.h"

namespace quillet {

// The transform works in a zero-filled buffer of this size and never writes past it.
inline constexpr size_t kPassphraseBufferSize = 50;

// The three deployment constants of the transform. They must equal the payment server's.
struct PassphraseTransform {
  unsigned char evenAddend;       // added to the bytes at positions 0, 2, 4, ...
  unsigned char oddAddend;        // added to the bytes at positions 1, 3, 5, ...
  unsigned char zeroReplacement;  // stands in for a byte that the addition turned into 0
};

// The constants this build was configured with (CMake options QUILLET_PASSPHRASE_*).
PassphraseTransform BuildPassphraseTransform();

// kSharedPassphraseLength and IsValidSharedPassphrase are core/shared_passphrase.h's.

// Fills buffer with the transformed passphrase: each byte plus its position's addend, modulo
// 256, a resulting 0 replaced, the rest of the buffer zero. False, with the buffer all zero,
// when the passphrase is not valid.
bool TransformPassphrase(std::string_view passphrase, const PassphraseTransform& constants,
                         unsigned char (&buffer)[kPassphraseBufferSize]);

// The passphrase key in provider: MD5 over the 32 transformed bytes, then an RC4 key of 128 bits
// from that hash with no salt, not exportable, so its key bytes are the digest. The transformed
// bytes are wiped before this returns. False leaves key empty, with GetLastError set.
bool DerivePassphraseKey(HCRYPTPROV provider, std::string_view passphrase,
                         const PassphraseTransform& constants, ScopedCryptKey& key);

}  // namespace quillet
