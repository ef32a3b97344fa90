// Tests of the passphrase transform and the passphrase key derived from it.
#include "security/passphrase_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/security/crypto_test_support.h"
#include "tests/support/cipher_vectors.h"

namespace quillet {
namespace {

namespace v = cipher_vectors;
using testing::FromHex;
using testing::TestProvider;
using testing::ToHex;

// The tests below pass these constants themselves, so their known answers do not depend on what
// the build was configured with.
constexpr PassphraseTransform kVectorConstants = {v::kEvenAddend, v::kOddAddend,
                                                  v::kZeroReplacement};

// The transform buffer with guard bytes after it, to see that nothing is written past it.
struct GuardedBuffer {
  // Both arrays are of unsigned char, so no padding lies between them: a write one byte past the
  // buffer lands in the first guard byte.
  unsigned char buffer[kPassphraseBufferSize];
  unsigned char guard[32];
};

// Only this test looks at the constants built into the program. With others the remaining tests
// would still pass, but the derived key would no longer match the known answers.
TEST(PassphraseTransform, DefaultBuildUsesTheServersConstants) {
  PassphraseTransform build = BuildPassphraseTransform();
  EXPECT_EQ(v::kEvenAddend, build.evenAddend);
  EXPECT_EQ(v::kOddAddend, build.oddAddend);
  EXPECT_EQ(v::kZeroReplacement, build.zeroReplacement);
}

// Positions count from 0, so the first character gets the even addend: the digits 0 give 77 31 77
// 31 and so on. In the last case both addends are zero and no character becomes zero, so the text
// must come out unchanged, upper and lower case kept apart.
TEST(PassphraseTransform, AddsPositionAddendsAndReplacesZeros) {
  struct Case {
    const char* name;
    std::string passphrase;
    PassphraseTransform constants;
    std::string expected;  // the first 32 bytes; the other 18 stay zero
  } cases[] = {
      {"known answer", v::kPassphrase, kVectorConstants, v::kTransformedPassphrase},
      // '0' + 0xD0 wraps to 0 at every even position, '0' + 0x01 is '1'.
      {"zero at even positions", std::string(32, '0'), {0xD0, 0x01, 0x77},
       "7731773177317731773177317731773177317731773177317731773177317731"},
      {"no addend", "0123456789abcdefABCDEF0123456789", {0x00, 0x00, 0x5F},
       ToHex(std::vector<BYTE>(std::begin("0123456789abcdefABCDEF0123456789"),
                               std::end("0123456789abcdefABCDEF0123456789") - 1))},
  };
  for (const Case& c : cases) {
    GuardedBuffer out;
    // Filled with a value that is neither zero nor expected in the result, so a byte the transform
    // forgot to write shows up, in the zero tail as well as in the first 32.
    std::fill(std::begin(out.buffer), std::end(out.buffer), 0xEE);
    std::fill(std::begin(out.guard), std::end(out.guard), 0xEE);
    ASSERT_TRUE(TransformPassphrase(c.passphrase, c.constants, out.buffer)) << c.name;
    EXPECT_EQ(c.expected, ToHex(std::vector<BYTE>(out.buffer, out.buffer + 32))) << c.name;
    EXPECT_EQ(std::vector<BYTE>(18, 0), std::vector<BYTE>(out.buffer + 32, std::end(out.buffer)))
        << c.name;
    EXPECT_EQ(std::vector<BYTE>(32, 0xEE),
              std::vector<BYTE>(std::begin(out.guard), std::end(out.guard)))
        << c.name;
  }
}

// Lengths of 31 and 33 lie on either side of the right one, and two cases have 32 characters of
// which the last is no hex digit, once with its high bit set. 49 and 50 lie at the buffer's own
// size of 50, and 400 would run past the guard too if it were copied unchecked.
TEST(PassphraseTransform, RefusesAnythingButExactly32HexCharacters) {
  const std::string refused[] = {
      "",
      std::string(v::kPassphrase).substr(1),
      std::string(v::kPassphrase) + "0",
      std::string(v::kPassphrase).substr(0, 31) + "G",
      std::string(v::kPassphrase).substr(0, 31) + "\xC1",
      std::string(49, 'A'),
      std::string(50, 'A'),
      std::string(400, 'A'),
  };
  for (const std::string& passphrase : refused) {
    EXPECT_FALSE(IsValidSharedPassphrase(passphrase)) << passphrase;
    GuardedBuffer out;
    std::fill(std::begin(out.buffer), std::end(out.buffer), 0xEE);
    std::fill(std::begin(out.guard), std::end(out.guard), 0xEE);
    EXPECT_FALSE(TransformPassphrase(passphrase, kVectorConstants, out.buffer)) << passphrase;
    // A refusal overwrites the 0xEE filling with zeros, so a caller that missed the false result
    // would find neither old contents nor part of a passphrase in the buffer.
    EXPECT_EQ(std::vector<BYTE>(kPassphraseBufferSize, 0),
              std::vector<BYTE>(std::begin(out.buffer), std::end(out.buffer)))
        << passphrase.size() << " characters: the buffer is left all zero";
    EXPECT_EQ(std::vector<BYTE>(32, 0xEE),
              std::vector<BYTE>(std::begin(out.guard), std::end(out.guard)))
        << passphrase.size() << " characters: nothing past the buffer";
  }
}

TEST(PassphraseKey, KeyBytesAreTheDigestOfTheTransformedPassphrase) {
  TestProvider provider;
  ScopedCryptKey derived;
  ASSERT_TRUE(DerivePassphraseKey(provider.get(), v::kPassphrase, kVectorConstants, derived))
      << "error " << GetLastError();
  ScopedCryptKey known = provider.ImportRc4(FromHex(v::kPassphraseKey));
  const std::string text(64, 'Q');
  // The derived key's bytes are not read out; equal output for the same 64 characters shows that
  // the two keys are equal. Each Encipher is a final call, after which the provider starts the RC4
  // stream anew, so the check after this one again begins at the first byte of the stream.
  EXPECT_EQ(TestProvider::Encipher(known.get(), text), TestProvider::Encipher(derived.get(), text));
  EXPECT_EQ(v::kAnswer1,
            TestProvider::Encipher(derived.get(), testing::FromHexText(v::kChallenge1)));
}

TEST(PassphraseKey, KeyNeverLeavesTheProvider) {
  TestProvider provider;
  ScopedCryptKey derived;
  ASSERT_TRUE(DerivePassphraseKey(provider.get(), v::kPassphrase, kVectorConstants, derived));
  DWORD permissions = 0, size = sizeof(permissions);
  ASSERT_TRUE(CryptGetKeyParam(derived.get(), KP_PERMISSIONS, reinterpret_cast<BYTE*>(&permissions),
                               &size, 0));
  // Checked through the key's permissions: Wine's provider exports a plaintext blob of any key.
  EXPECT_EQ(0u, permissions & CRYPT_EXPORT) << "permissions " << std::hex << permissions;
}

TEST(PassphraseKey, InvalidPassphraseDerivesNothing) {
  TestProvider provider;
  ScopedCryptKey derived;
  // The four characters are good hex digits, so it is the length alone that is refused.
  EXPECT_FALSE(DerivePassphraseKey(provider.get(), "0011", kVectorConstants, derived));
  EXPECT_FALSE(derived);
  // The reason travels through GetLastError, so DerivePassphraseKey must leave this code as the
  // last error when it returns; a cleanup call that changed it would hide the reason.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
}

}  // namespace
}  // namespace quillet
