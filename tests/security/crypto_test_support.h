// For the security tests: hex decoded apart from the cipher, and a provider of their own.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scoped_crypt.h"
#include "tests/support/hex_text.h"

namespace quillet::testing {

// An ephemeral context of the enhanced provider, for what the peer does with keys.
class TestProvider {
 public:
  TestProvider() {
    EXPECT_TRUE(CryptAcquireContextA(provider_.put(), nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                                     CRYPT_VERIFYCONTEXT))
        << "CryptAcquireContext failed, error " << GetLastError();
  }
  HCRYPTPROV get() const { return provider_.get(); }

  // Imports a key blob, unwrapped by wrapKey if one is given.
  ScopedCryptKey Import(const std::vector<BYTE>& blob, HCRYPTKEY wrapKey = 0) {
    ScopedCryptKey key;
    EXPECT_TRUE(CryptImportKey(provider_.get(), blob.data(), static_cast<DWORD>(blob.size()),
                               wrapKey, 0, key.put()))
        << "CryptImportKey failed, error " << GetLastError();
    return key;
  }

  // An RC4 key with the given key bytes.
  ScopedCryptKey ImportRc4(const std::vector<BYTE>& keyBytes) {
    BLOBHEADER header = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RC4};
    DWORD length = static_cast<DWORD>(keyBytes.size());
    std::vector<BYTE> blob(reinterpret_cast<BYTE*>(&header),
                           reinterpret_cast<BYTE*>(&header) + sizeof(header));
    blob.insert(blob.end(), reinterpret_cast<BYTE*>(&length),
                reinterpret_cast<BYTE*>(&length) + sizeof(length));
    blob.insert(blob.end(), keyBytes.begin(), keyBytes.end());
    return Import(blob);
  }

  // Hexadecimal RC4 output of text under key, in one final call.
  static std::string Encipher(HCRYPTKEY key, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    DWORD length = static_cast<DWORD>(data.size());
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, data.data(), &length, length))
        << "CryptEncrypt failed, error " << GetLastError();
    return ToHex(data);
  }

 private:
  ScopedCryptProvider provider_;
};

}  // namespace quillet::testing
