// SessionCipher over CryptoAPI with the Microsoft Enhanced Cryptographic Provider.
#include "security/session_cipher.h"

namespace quillet {

SessionCipher::~SessionCipher() { Release(); }

void SessionCipher::Release() {
  passphraseKey.reset();
  sessionKey.reset();
  provider.reset();
  exportedKeyHex.clear();
}

}  // namespace quillet
