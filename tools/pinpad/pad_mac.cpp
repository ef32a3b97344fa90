// PadMac: HMAC-MD5 over the platform's MD5, cut to four bytes and written in hexadecimal.
#include "tools/pinpad/pad_mac.h"

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <cctype>
#include <cstddef>

#include "core/hex_text.h"
#include "core/wiped_text.h"
#include "framework/scoped_crypt.h"

namespace quillet {
namespace {

constexpr size_t kBlockSize = 64;  // MD5's input block: the HMAC key is padded to it
constexpr size_t kDigestSize = 16;
constexpr size_t kMacBytes = 4;

using Digest = std::array<BYTE, kDigestSize>;

// MD5 of first followed by second.
bool Md5(HCRYPTPROV provider, std::string_view first, std::string_view second, Digest& out) {
  ScopedCryptHash hash;
  DWORD size = kDigestSize;
  return CryptCreateHash(provider, CALG_MD5, 0, 0, hash.put()) &&
         CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(first.data()),
                       static_cast<DWORD>(first.size()), 0) &&
         CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(second.data()),
                       static_cast<DWORD>(second.size()), 0) &&
         CryptGetHashParam(hash.get(), HP_HASHVAL, out.data(), &size, 0) && size == kDigestSize;
}

std::string_view View(const Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string PadMac(std::string_view key, std::string_view block) {
  ScopedCryptProvider provider;
  if (!CryptAcquireContextA(provider.put(), nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT)) {
    return std::string();
  }
  // A key longer than the block is replaced by its digest, as HMAC has it.
  Digest keyDigest = {};
  if (key.size() > kBlockSize) {
    if (!Md5(provider.get(), key, {}, keyDigest)) return std::string();
    key = View(keyDigest);
  }
  std::string inner(kBlockSize, '\x36');
  std::string outer(kBlockSize, '\x5c');
  for (size_t i = 0; i < key.size(); ++i) {
    inner[i] = static_cast<char>(inner[i] ^ key[i]);
    outer[i] = static_cast<char>(outer[i] ^ key[i]);
  }
  Digest innerDigest = {};
  Digest mac = {};
  const bool ok = Md5(provider.get(), inner, block, innerDigest) &&
                  Md5(provider.get(), outer, View(innerDigest), mac);
  // The padded keys are the MAC key in all but name.
  WipeBytes(inner.data(), inner.size());
  WipeBytes(outer.data(), outer.size());
  if (!ok) return std::string();
  return BytesToHex(mac.data(), kMacBytes);
}

bool PadMacMatches(std::string_view key, std::string_view block, std::string_view mac) {
  const std::string expected = PadMac(key, block);
  if (expected.empty() || mac.size() != expected.size()) return false;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(mac[i])) != expected[i]) return false;
  }
  return true;
}

}  // namespace quillet
