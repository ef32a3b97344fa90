// ServerExchangeKey: the simulated server's RSA key-exchange key, which unwraps session keys.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "framework/scoped_crypt.h"

namespace quillet {

// An RSA key pair in an ephemeral provider context: its public half goes to every client in
// the greeting, its private half unwraps the SIMPLEBLOB each client sends with its request.
// Usable from any one thread at a time.
class ServerExchangeKey {
 public:
  // A fresh key pair of the given modulus size (1024 or 2048 bits).
  bool Generate(DWORD bits);
  // A known key pair, given as a PRIVATEKEYBLOB (known-answer checks).
  bool ImportPrivateKeyBlob(const std::string& blob);

  // The public half as a PUBLICKEYBLOB, in upper-case hexadecimal.
  std::string PublicKeyBlobHex() const;

  // The raw RC4 key bytes wrapped in a hexadecimal SIMPLEBLOB; false when it does not unwrap.
  bool UnwrapSessionKey(const std::string& simpleBlobHex, std::string& keyBytes) const;

 private:
  bool Acquire();

  ScopedCryptProvider provider_;
  ScopedCryptKey key_;
};

// Bytes of hexadecimal text; false for an odd length or a character that is not 0-9 or A-F.
bool HexToBytes(const std::string& hex, std::string& bytes);

}  // namespace quillet
