// Tests of SessionCipher: the peer's known answers, hexadecimal form, challenges, key wrapping.
#include "security/session_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/server_message.h"
#include "tests/security/crypto_test_support.h"
#include "tests/support/cipher_vectors.h"

namespace quillet {
namespace {

namespace v = cipher_vectors;
using testing::FromHex;
using testing::FromHexText;
using testing::TestProvider;

// The exact error text expected for each refused passphrase.
constexpr char kNotConfigured[] = "SharedPassphrase not configured.";

// The server's key-exchange message: its key between DC1 and DC2.
std::string KeyMessage(const std::string& keyHex) { return "\x11" + keyHex + "\x12\x03"; }

// Also true for an empty text, so the tests that use it check the size or emptiness separately.
bool IsUpperHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

TEST(SessionCipherHex, BytesToHexWritesUpperCaseHighNibbleFirst) {
  // 0x0F and 0xF0 would trade places if the nibbles were swapped, and 0x00 and 0x0F show that
  // leading zeros are kept.
  const BYTE bytes[] = {0x00, 0x0F, 0xF0, 0x9A, 0xFF, 0x5C};
  EXPECT_EQ("", SessionCipher::BytesToHex(bytes, 0));
  EXPECT_EQ("000FF09AFF5C", SessionCipher::BytesToHex(bytes, sizeof(bytes)));
}

// Each character is converted on its own and a bad one counts 0 without spoiling the other: 'a'
// and '7' give 0x07. The characters '/', ':', '@' and 'G' lie just outside the ranges '0' to '9'
// and 'A' to 'F', where a wrong bound would show.
TEST(SessionCipherHex, HexPairToByteCountsOnlyDigitsAndUpperCaseLetters) {
  struct Case {
    char high, low;
    unsigned char expected;
  } cases[] = {
      {'0', '0', 0x00}, {'9', '9', 0x99}, {'A', 'F', 0xAF}, {'F', 'A', 0xFA},
      {'a', 'f', 0x00},  // lower case counts 0
      {'a', '7', 0x07}, {'7', 'b', 0x70}, {'G', '1', 0x01}, {'1', ' ', 0x10},
      {'\0', 'C', 0x0C}, {'/', ':', 0x00}, {'@', 'g', 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, SessionCipher::HexPairToByte(c.high, c.low))
        << "pair '" << c.high << c.low << "'";
}

TEST(SessionCipherInitialize, RefusesAPassphraseThatIsNot32HexCharacters) {
  const std::string refused[] = {
      "",
      std::string(v::kPassphrase).substr(1),          // 31
      std::string(v::kPassphrase) + "0",              // 33
      "00112233445566778899AABBCCDDEEFG",             // a non-hex character
      "00112233445566778899AABBCCDDEE F",             // a space
      std::string(v::kPassphrase, 31) + '\0',         // a NUL in place of the last one
      std::string(200, 'A'),
  };
  for (const std::string& passphrase : refused) {
    SessionCipher cipher;
    // Keys the cipher first, so that the refused passphrase has something to drop.
    ASSERT_TRUE(cipher.InitializeWithPassphrase(v::kPassphrase));
    EXPECT_FALSE(cipher.InitializeWithPassphrase(passphrase)) << "passphrase " << passphrase.size()
                                                              << " chars: " << passphrase;
    EXPECT_EQ(kNotConfigured, cipher.GetErrorText()) << passphrase;
    EXPECT_EQ(0u, cipher.GetErrorDetail()) << "a setting failure has no platform error";
    // The failure leaves the object empty, not holding the previous keys.
    std::string challenge = "left";
    // MakeChallenge empties its output when it fails, so a caller cannot send an old challenge by
    // mistake.
    EXPECT_FALSE(cipher.MakeChallenge(challenge));
    EXPECT_EQ("", challenge);
    EXPECT_EQ("", cipher.AnswerChallenge(v::kChallenge1)) << passphrase;
  }
}

TEST(SessionCipherInitialize, LowerCaseHexIsAValidPassphraseOfItsOwn) {
  SessionCipher upper, lower;
  std::string lowerText = v::kPassphrase;
  // Changes the letters only; the digits stay the same.
  std::transform(lowerText.begin(), lowerText.end(), lowerText.begin(), ::tolower);
  ASSERT_TRUE(upper.InitializeWithPassphrase(v::kPassphrase));
  ASSERT_TRUE(lower.InitializeWithPassphrase(lowerText)) << lower.GetErrorText();
  EXPECT_EQ("", lower.GetErrorText());
  // The key comes from the characters as written, so the two are different passphrases.
  EXPECT_NE(upper.AnswerChallenge(v::kChallenge1), lower.AnswerChallenge(v::kChallenge1));
}

// A cipher initialised with the passphrase of the known answers.
class SessionCipherKnownAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests below can count on a
    // keyed cipher.
    ASSERT_TRUE(cipher.InitializeWithPassphrase(v::kPassphrase)) << cipher.GetErrorText();
  }
  SessionCipher cipher;
};

// An empty challenge and one of odd length both give an empty answer, so the answer alone does not
// tell a caller which it was.
TEST_F(SessionCipherKnownAnswers, AnswerChallengeEnciphersUnderThePassphraseKey) {
  struct Case {
    const char* name;
    std::string challenge, expected;
  } cases[] = {
      {"challenge 1", v::kChallenge1, v::kAnswer1},
      {"challenge 2", v::kChallenge2, v::kAnswer2},
      {"challenge 1 again", v::kChallenge1, v::kAnswer1},  // the keystream starts afresh
      {"empty", "", ""},
      {"odd length", std::string(v::kChallenge1).substr(1), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, cipher.AnswerChallenge(c.challenge)) << c.name;
}

TEST_F(SessionCipherKnownAnswers, GreetingChallengeIsFoundAndAnswered) {
  const std::string greeting = FromHexText(v::kGreeting);
  EXPECT_EQ(v::kChallenge1, ExtractChallenge(greeting));
  EXPECT_EQ(v::kAnswer1, cipher.AnswerServerChallenge(greeting));
  // DC1 and DC2 enclose a key, not a challenge, so nothing is found to answer. The literal is
  // split because a \x escape takes all the hexadecimal digits that follow it, and "\x1100" would
  // be a single character.
  EXPECT_EQ("", cipher.AnswerServerChallenge("CONNECTED\x11" "00\x12"));
  EXPECT_EQ("", cipher.AnswerServerChallenge("CONNECTED\x1E" "ABC\x1F"));  // odd-length challenge
}

TEST_F(SessionCipherKnownAnswers, KnownSessionKeyEnciphersRequestAndDeciphersReply) {
  const std::vector<BYTE> key = FromHex(v::kSessionKey);
  // Replaces the random session key of the fixture's cipher; only with the known key can the
  // ciphertext be compared with a fixed answer.
  ASSERT_TRUE(cipher.UseSessionKey(key.data(), key.size()));
  const std::string request = FromHexText(v::kRequestPlain);
  const std::string reply = FromHexText(v::kReplyPlain);
  // Request, reply, request: each message starts the keystream from its beginning.
  for (int round = 0; round < 2; ++round) {
    std::string hex;
    ASSERT_TRUE(cipher.EncryptToHex(hex, request));
    EXPECT_EQ(v::kRequestCipher, hex) << "round " << round;
    std::string text;
    ASSERT_TRUE(cipher.DecryptFromHex(v::kReplyCipher, text));
    EXPECT_EQ(reply, text) << "round " << round;
  }
}

TEST_F(SessionCipherKnownAnswers, UseSessionKeyTakesOnly128BitKeys) {
  const std::vector<BYTE> key = FromHex(v::kSessionKey);
  EXPECT_FALSE(cipher.UseSessionKey(key.data(), 15));
  // The length is right here, so the null pointer alone has to be refused.
  EXPECT_FALSE(cipher.UseSessionKey(nullptr, 16));
  SessionCipher empty;
  // The key itself is good; what is lacking is a cipher that was initialised first.
  EXPECT_FALSE(empty.UseSessionKey(key.data(), key.size()));
}

TEST_F(SessionCipherKnownAnswers, ImportServerKeyWrapsTheSessionKeyForTheServer) {
  EXPECT_EQ("", cipher.ExportedKeyHex()) << "before any import";
  // The greeting carries the server's key as well as the challenge, so the whole message can be
  // passed in.
  ASSERT_TRUE(cipher.ImportServerKey(FromHexText(v::kGreeting)));
  const std::string wrapped = cipher.ExportedKeyHex();
  ASSERT_FALSE(wrapped.empty());
  EXPECT_TRUE(IsUpperHex(wrapped)) << wrapped;

  // The server unwraps it with its private key and gets the key the cipher enciphers with.
  TestProvider server;
  // The private key opens the wrapped one, so it has to be imported first and still be held when
  // the wrapped key is imported.
  ScopedCryptKey serverKey = server.Import(FromHex(v::kServerPrivateKeyBlob));
  ScopedCryptKey unwrapped = server.Import(FromHex(wrapped), serverKey.get());
  ASSERT_TRUE(unwrapped);
  const std::string request = FromHexText(v::kRequestPlain);
  std::string hex;
  ASSERT_TRUE(cipher.EncryptToHex(hex, request));
  // Equal ciphertext shows that both sides hold the same session key, without the cipher having to
  // give the key out.
  EXPECT_EQ(hex, TestProvider::Encipher(unwrapped.get(), request));

  cipher.Release();
  EXPECT_EQ("", cipher.ExportedKeyHex()) << "after Release";
}

TEST_F(SessionCipherKnownAnswers, WrappedKnownKeyUnwrapsToTheKnownKey) {
  const std::vector<BYTE> key = FromHex(v::kSessionKey);
  // Must come before the import, which wraps whichever session key the cipher holds at that
  // moment.
  ASSERT_TRUE(cipher.UseSessionKey(key.data(), key.size()));
  ASSERT_TRUE(cipher.ImportServerKey(KeyMessage(v::kServerPublicKeyBlob)));
  TestProvider server;
  ScopedCryptKey serverKey = server.Import(FromHex(v::kServerPrivateKeyBlob));
  ScopedCryptKey unwrapped = server.Import(FromHex(cipher.ExportedKeyHex()), serverKey.get());
  ASSERT_TRUE(unwrapped);
  // Compared with the fixed answer and not with the cipher's own output, so a cipher that
  // enciphered and wrapped the same wrong key would still fail.
  EXPECT_EQ(v::kRequestCipher,
            TestProvider::Encipher(unwrapped.get(), FromHexText(v::kRequestPlain)));
}

// hex with the characters at offset replaced by patch.
std::string Patched(std::string hex, size_t offset, const std::string& patch) {
  // Replaces as many characters as the patch has, so the blob keeps its length. The offset counts
  // hexadecimal characters, two for each byte: offset 8 is byte 4.
  return hex.replace(offset, patch.size(), patch);
}

// Only a whole RSA key-exchange public key is handed to the provider.
TEST_F(SessionCipherKnownAnswers, ImportServerKeyRefusesABadKeyMessage) {
  const std::string key = v::kServerPublicKeyBlob;
  // The patches follow the layout of a Windows public key blob: type at byte 0, algorithm at byte
  // 4, magic at byte 8 and bit length at byte 12, numbers low byte first. So "00080000" reads as
  // 0x800 = 2048, and "F8FFFF7F" as 0x7FFFFFF8, far more bits than the message holds. "header
  // only" keeps 40 characters = 20 bytes, the 8 + 12 bytes before the modulus.
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"no DC1", key + "\x12"},
      {"no DC2", "\x11" + key},
      {"DC2 only before DC1", "\x12" + key + "\x11"},
      {"empty key", "\x11\x12"},
      {"odd length", "\x11" + key.substr(1) + "\x12"},
      {"not a key blob", KeyMessage("0102030405060708")},
      {"truncated blob", KeyMessage(key.substr(0, key.size() / 2))},
      {"one byte short", KeyMessage(key.substr(0, key.size() - 2))},
      {"header only", KeyMessage(key.substr(0, 40))},
      {"symmetric key blob", KeyMessage(Patched(key, 0, "08"))},  // PLAINTEXTKEYBLOB
      {"signature key", KeyMessage(Patched(key, 8, "00240000"))},  // CALG_RSA_SIGN
      {"private key magic", KeyMessage(Patched(key, 16, "52534132"))},  // "RSA2"
      {"more bits than sent", KeyMessage(Patched(key, 24, "00080000"))},  // 2048
      {"absurd bit length", KeyMessage(Patched(key, 24, "F8FFFF7F"))},
      {"empty message", ""},
  };
  for (const Case& c : cases) {
    // A good import comes before each bad one, so there is a wrapped key to lose. It also shows
    // that the cipher still works after the failure of the row before.
    ASSERT_TRUE(cipher.ImportServerKey(KeyMessage(key))) << c.name;
    ASSERT_FALSE(cipher.ExportedKeyHex().empty());
    EXPECT_FALSE(cipher.ImportServerKey(c.message)) << c.name;
    EXPECT_EQ("", cipher.ExportedKeyHex()) << c.name << ": a failed import leaves no wrapped key";
  }
}

// The wrapped key holds the session key that has just been replaced. Handing it out would leave
// the server with another key than the cipher uses, so the server's key must be imported again
// after UseSessionKey.
TEST_F(SessionCipherKnownAnswers, UseSessionKeyDropsAKeyWrappedBefore) {
  ASSERT_TRUE(cipher.ImportServerKey(KeyMessage(v::kServerPublicKeyBlob)));
  const std::vector<BYTE> key = FromHex(v::kSessionKey);
  ASSERT_TRUE(cipher.UseSessionKey(key.data(), key.size()));
  EXPECT_EQ("", cipher.ExportedKeyHex());
}

TEST_F(SessionCipherKnownAnswers, SessionTextRoundTripsAndRepeatsItsCiphertext) {
  // Covers a single byte, a control character, a long text and bytes past ASCII, none of which may
  // be changed or cut.
  const std::string texts[] = {"A", "TStream=Transaction\x1C", std::string(3000, 'x'),
                               "\xE9t\xE9 \xFF\x80"};
  for (const std::string& text : texts) {
    std::string first, second, back;
    ASSERT_TRUE(cipher.EncryptToHex(first, text));
    ASSERT_TRUE(cipher.EncryptToHex(second, text));
    // Two digits for each byte and no padding: "A" gives 2 characters, the long text 6000.
    EXPECT_EQ(2 * text.size(), first.size());
    EXPECT_TRUE(IsUpperHex(first));
    EXPECT_EQ(first, second) << "the same text gives the same hexadecimal text";
    ASSERT_TRUE(cipher.DecryptFromHex(first, back));
    EXPECT_EQ(text, back);
  }
}

TEST_F(SessionCipherKnownAnswers, EmptyTextEnciphersAndDeciphersToEmptyText) {
  // Filled beforehand to show that an empty result is really written and the old text not just
  // left there.
  std::string out = "left";
  EXPECT_TRUE(cipher.EncryptToHex(out, ""));
  EXPECT_EQ("", out);
  out = "left";
  EXPECT_TRUE(cipher.DecryptFromHex("", out));
  EXPECT_EQ("", out);
}

TEST_F(SessionCipherKnownAnswers, DecryptFromHexRefusesOddLengthAndLeavesOutUnchanged) {
  std::string hex;
  ASSERT_TRUE(cipher.EncryptToHex(hex, "Approved"));
  // "Approved" has 8 bytes and so 16 digits; the three texts have 15, 1 and 17.
  for (const std::string& odd : {hex.substr(1), std::string("A"), hex + "0"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(cipher.DecryptFromHex(odd, out)) << odd;
    EXPECT_EQ("unchanged", out) << odd;
  }
}

TEST_F(SessionCipherKnownAnswers, DecryptFromHexReadsLowerCaseLettersAsZeroNibbles) {
  const std::vector<BYTE> key = FromHex(v::kSessionKey);
  // The reply of the known answers was enciphered under this key, so the random one would not do.
  ASSERT_TRUE(cipher.UseSessionKey(key.data(), key.size()));
  std::string lower = v::kReplyCipher, zeroed = v::kReplyCipher;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // Writes '0' for each letter, which is what the lower-case letters are expected to count as.
  std::replace_if(zeroed.begin(), zeroed.end(), [](char c) { return c >= 'A' && c <= 'F'; }, '0');
  std::string fromLower, fromZeroed;
  ASSERT_TRUE(cipher.DecryptFromHex(lower, fromLower));
  ASSERT_TRUE(cipher.DecryptFromHex(zeroed, fromZeroed));
  EXPECT_EQ(fromZeroed, fromLower);
  // Lower case is not refused: the call succeeds and gives a wrong text, so a caller cannot rely
  // on the return value to notice it.
  EXPECT_NE(FromHexText(v::kReplyPlain), fromLower);
}

TEST_F(SessionCipherKnownAnswers, DecryptedTextEndsAtItsFirstNul) {
  std::string hex, text;
  // The length is given because the literal would otherwise end at its NUL: 8 + 1 + 4 = 13 bytes.
  // All 13 are enciphered; the cut comes when deciphering.
  ASSERT_TRUE(cipher.EncryptToHex(hex, std::string("Approved\0junk", 13)));
  ASSERT_TRUE(cipher.DecryptFromHex(hex, text));
  EXPECT_EQ("Approved", text);
}

TEST_F(SessionCipherKnownAnswers, MakeChallengeGivesFresh32UpperCaseCharacters) {
  std::vector<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    std::string challenge = "left";
    ASSERT_TRUE(cipher.MakeChallenge(challenge));
    // 32 characters stand for 16 bytes.
    EXPECT_EQ(32u, challenge.size()) << challenge;
    EXPECT_TRUE(IsUpperHex(challenge)) << challenge;
    // Looks through all the challenges made so far, not just the last one.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), challenge))
        << "repeated " << challenge;
    seen.push_back(challenge);
  }
}

// Every operation of a cipher that holds no keys fails the documented way.
TEST(SessionCipherState, EmptyCipherFailsEveryKeyedOperation) {
  // Had all its keys and a wrapped key before it was released, so it must end up behaving just
  // like the cipher that was never initialised.
  SessionCipher released;
  ASSERT_TRUE(released.InitializeWithPassphrase(v::kPassphrase));
  ASSERT_TRUE(released.ImportServerKey(KeyMessage(v::kServerPublicKeyBlob)));
  released.Release();
  released.Release();  // twice is harmless
  SessionCipher never;
  for (SessionCipher* cipher : {&never, &released}) {
    // Used by three calls in turn, so their order matters: the first two must leave it unchanged
    // on failure, while MakeChallenge empties it.
    std::string out = "unchanged";
    EXPECT_FALSE(cipher->EncryptToHex(out, "text"));
    EXPECT_EQ("unchanged", out);
    EXPECT_FALSE(cipher->DecryptFromHex("0011", out));
    EXPECT_EQ("unchanged", out);
    EXPECT_FALSE(cipher->MakeChallenge(out));
    EXPECT_EQ("", out);
    EXPECT_EQ("", cipher->AnswerChallenge(v::kChallenge1));
    EXPECT_EQ("", cipher->AnswerServerChallenge(FromHexText(v::kGreeting)));
    EXPECT_FALSE(cipher->ImportServerKey(KeyMessage(v::kServerPublicKeyBlob)));
    EXPECT_EQ("", cipher->ExportedKeyHex());
  }
}

TEST(SessionCipherState, EachCipherHasItsOwnRandomSessionKey) {
  SessionCipher first, second;
  ASSERT_TRUE(first.InitializeWithPassphrase(v::kPassphrase));
  ASSERT_TRUE(second.InitializeWithPassphrase(v::kPassphrase));
  std::string a, b;
  ASSERT_TRUE(first.EncryptToHex(a, "TStream=Transaction"));
  ASSERT_TRUE(second.EncryptToHex(b, "TStream=Transaction"));
  // The text is the same, so different ciphertext can only come from different session keys.
  EXPECT_NE(a, b);
  // ... while the passphrase key is the same for both.
  EXPECT_EQ(first.AnswerChallenge(v::kChallenge2), second.AnswerChallenge(v::kChallenge2));
}

}  // namespace
}  // namespace quillet
