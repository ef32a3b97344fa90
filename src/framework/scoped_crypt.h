// Holders for CryptoAPI providers, keys and hashes.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "framework/scoped_handle.h"

namespace quillet {

// Closes CryptoAPI providers, keys and hashes through ScopedObject, with 0 as the empty handle for
// all three. Keys and hashes belong to a provider and must be closed before it, so declare the
// provider's holder first: locals are destroyed in reverse order.
struct CryptProviderTraits {
  using Handle = HCRYPTPROV;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static void Close(Handle h) { CryptReleaseContext(h, 0); }
};

struct CryptKeyTraits {
  using Handle = HCRYPTKEY;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static void Close(Handle h) { CryptDestroyKey(h); }
};

struct CryptHashTraits {
  using Handle = HCRYPTHASH;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static void Close(Handle h) { CryptDestroyHash(h); }
};

using ScopedCryptProvider = ScopedObject<CryptProviderTraits>;
using ScopedCryptKey = ScopedObject<CryptKeyTraits>;
using ScopedCryptHash = ScopedObject<CryptHashTraits>;

}  // namespace quillet
