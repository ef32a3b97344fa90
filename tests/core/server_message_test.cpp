// Tests of the server messages: the client's messages, the reading of the server's login
// messages (keywords, challenge, key blob), and where an incoming message ends.
#include "core/server_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "tests/support/cipher_vectors.h"

namespace quillet {
namespace {

using namespace std::string_literals;

const std::string FS(1, kFs), STX(1, kStx), ETX(1, kEtx), DC1(1, kDc1), DC2(1, kDc2),
    RS(1, kRs), US(1, kUs);

const std::string kKeyHex = cipher_vectors::kServerPublicKeyBlob;
// The same key with its algorithm written in lower-case hex, which counts as 0 unless raised.
const std::string kLowerCaseKeyHex = "0602000000a40000" + kKeyHex.substr(16);

// hex with the characters at offset replaced by patch.
std::string Patched(std::string hex, size_t offset, const std::string& patch) {
  return hex.replace(offset, patch.size(), patch);
}

std::string KeyField(const std::string& keyHex) { return DC1 + keyHex + DC2; }

// A key blob's hex with the given modulus length and that many bytes of modulus.
std::string KeyHexOfBits(uint32_t bits, size_t modulusBytes) {
  const unsigned char length[] = {static_cast<unsigned char>(bits),
                                  static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16),
                                  static_cast<unsigned char>(bits >> 24)};
  return "0602000000A4000052534131" + BytesToHex(length, 4) + "01000100" +
         std::string(2 * modulusBytes, 'C');
}

TEST(ServerMessage, ClientMessagesByteForByte) {
  const struct {
    const char* name;
    std::string built;
    std::string want;
  } cases[] = {
      {"LoginAnsweringTheServer", BuildLoginMessage("A1B2", "C3D4", "pass word"),
       FS + RS + "A1B2"s + US + DC1 + "C3D4"s + DC2 + "pass word"s + ETX},
      {"LoginWithoutServerChallenge", BuildLoginMessage("", "C3D4", "pw"),
       FS + DC1 + "C3D4"s + DC2 + "pw"s + ETX},
      {"LoginEmptyPassword", BuildLoginMessage("", "C3D4", ""), FS + DC1 + "C3D4"s + DC2 + ETX},
      {"Request", BuildRequestMessage("T1", "0A0B", "KEYHEX"),
       "T1"s + FS + "200"s + STX + "0A0B"s + DC1 + "KEYHEX"s + DC2 + ETX},
      {"RequestEmptyTraceAndBody", BuildRequestMessage("", "", "K"),
       FS + "200"s + STX + DC1 + "K"s + DC2 + ETX},
      {"Abort", BuildAbortMessage("T1"), "T1"s + FS + "A00"s + STX + "ABORT REQUEST"s + ETX},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.want) << c.name;
}

TEST(ServerMessage, UpperCaseCopyRaisesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseCopy("login Verified \x1e" "ab09ef\x1f \xe9"),
            "LOGIN VERIFIED \x1e" "AB09EF\x1f \xe9");
}

TEST(ServerMessage, ExtractChallengeTakesTextFromFirstRsToNextUs) {
  struct Case {
    const char* name;
    std::string message, expected;
  } cases[] = {
      {"plain", "CONNECTED\x1E" "ABCD\x1F\x11" "01\x12", "ABCD"},
      {"no RS", "CONNECTED ABCD\x1F", ""},
      {"no US", "CONNECTED\x1E" "ABCD", ""},
      {"only US before RS", "\x1F" "ABCD\x1E" "EF", ""},
      {"US before and after RS", "\x1F" "AB\x1E" "CD\x1F", "CD"},
      {"empty challenge", "\x1E\x1F", ""},
      {"second RS kept", "\x1E" "AB\x1E" "CD\x1F", "AB\x1E" "CD"},
      {"empty message", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractChallenge(c.message), c.expected) << c.name;
}

// Only a whole RSA key-exchange public key is read; its modulus length is the key's size.
TEST(ServerMessage, ReadServerKeyBlobTakesOnlyAWholeRsaKeyExchangeKey) {
  struct Case {
    const char* name;
    std::string message;
    uint32_t wantBits;  // 0: refused
  } cases[] = {
      {"the test server's key", "CONNECTED" + KeyField(kKeyHex), 1024},
      {"text after DC2", KeyField(kKeyHex) + "tail" + DC1 + DC2, 1024},
      {"the smallest size", KeyField(KeyHexOfBits(384, 48)), 384},
      {"the largest size", KeyField(KeyHexOfBits(16384, 2048)), 16384},
      {"modulus longer than named", KeyField(KeyHexOfBits(512, 70)), 512},
      {"too small", KeyField(KeyHexOfBits(376, 47)), 0},
      {"too large", KeyField(KeyHexOfBits(16392, 2049)), 0},
      {"not whole bytes", KeyField(KeyHexOfBits(388, 49)), 0},
      {"no DC1", kKeyHex + DC2, 0},
      {"no DC2", DC1 + kKeyHex, 0},
      {"DC2 only before DC1", DC2 + kKeyHex + DC1, 0},
      {"empty key", DC1 + DC2, 0},
      {"odd length", KeyField(kKeyHex.substr(1)), 0},
      {"lower-case hex", KeyField(kLowerCaseKeyHex), 0},
      {"not a key blob", KeyField("0102030405060708"), 0},
      {"one byte short", KeyField(kKeyHex.substr(0, kKeyHex.size() - 2)), 0},
      {"header only", KeyField(kKeyHex.substr(0, 40)), 0},
      {"header one byte short", KeyField(kKeyHex.substr(0, 38)), 0},
      {"symmetric key blob", KeyField(Patched(kKeyHex, 0, "08")), 0},
      {"signature key", KeyField(Patched(kKeyHex, 8, "00240000")), 0},
      {"private key magic", KeyField(Patched(kKeyHex, 16, "52534132")), 0},
      {"more bits than sent", KeyField(Patched(kKeyHex, 24, "00080000")), 0},
      {"absurd bit length", KeyField(Patched(kKeyHex, 24, "F8FFFF7F")), 0},
      {"empty message", "", 0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> blob = {1, 2, 3};
    uint32_t bits = 7;
    EXPECT_EQ(ReadServerKeyBlob(c.message, blob, bits), c.wantBits != 0) << c.name;
    EXPECT_EQ(bits, c.wantBits) << c.name;
    if (c.wantBits == 0) {
      EXPECT_TRUE(blob.empty()) << c.name;
      continue;
    }
    const size_t dc1 = c.message.find(kDc1);
    const size_t dc2 = c.message.find(kDc2, dc1);
    EXPECT_EQ(BytesToHex(blob.data(), blob.size()), c.message.substr(dc1 + 1, dc2 - dc1 - 1))
        << c.name;
  }
}

constexpr char kAnswer[] = "1F6F08EF30991A5EAC0C2C41D364E2BA";

// One login message a row: what it is, and what it carries.
TEST(ServerMessage, JudgeLoginMessageTellsWhatTheServerSaid) {
  using Kind = LoginMessageKind;
  const std::string refusal = "<RStream><TextResponse>Bad Login</TextResponse></RStream>";
  struct Case {
    const char* name;
    std::string message;
    bool loginSent;
    std::string expectedAnswer;
    Kind wantKind;
    std::string wantDocument = "";
    std::string wantChallenge = "";
    bool wantKey = false;
  } cases[] = {
      {"GreetingWithChallengeAndKey", "CONNECTED" + RS + "ABCD" + US + KeyField(kKeyHex), false,
       "", Kind::kGreeting, "", "ABCD", true},
      {"GreetingWithoutChallenge", "Welcome, you are connected" + KeyField(kKeyHex), false, "",
       Kind::kGreeting, "", "", true},
      {"GreetingWithoutKey", "CONNECTED" + RS + "ABCD" + US, false, "", Kind::kGreeting, "",
       "ABCD"},
      {"GreetingInLowerCaseIsRaised",
       "connected" + RS + "ab12" + US + KeyField(kLowerCaseKeyHex),
       false, "", Kind::kGreeting, "", "AB12", true},
      {"VerifiedWithTheExpectedAnswer", "LOGIN VERIFIED" + RS + kAnswer + US, true, kAnswer,
       Kind::kVerified, "", kAnswer},
      {"VerifiedInLowerCase", "Login verified" + RS + UpperCaseCopy(kAnswer) + US, true, kAnswer,
       Kind::kVerified, "", kAnswer},
      {"VerifiedWithALowerCaseAnswer",
       "LOGIN VERIFIED" + RS + "1f6f08ef30991a5eac0c2c41d364e2ba" + US, true, kAnswer,
       Kind::kVerified, "", kAnswer},
      {"VerifiedWithAnotherAnswer", "LOGIN VERIFIED" + RS + "00" + US, true, kAnswer,
       Kind::kWrongAnswer, "", "00"},
      {"VerifiedWithoutAnswer", "LOGIN VERIFIED", true, kAnswer, Kind::kWrongAnswer},
      {"VerifiedBeforeTheLogin", "LOGIN VERIFIED" + RS + kAnswer + US, false, kAnswer,
       Kind::kUnasked, "", kAnswer},
      {"VerifiedWithNothingToExpect", "LOGIN VERIFIED" + RS + US, true, "", Kind::kUnasked},
      {"VerifiedWithAnEmptyAnswerAndNothingToExpect", "LOGIN VERIFIED", true, "",
       Kind::kUnasked},
      {"RefusedWithItsDocumentInItsOwnCase", "Login failed" + STX + refusal, true, kAnswer,
       Kind::kRefused, refusal},
      {"RefusedWithTwoCharacters", "FAILED" + STX + "Ok", true, kAnswer, Kind::kRefused, "Ok"},
      {"RefusedWithOneCharacter", "FAILED" + STX + "x", true, kAnswer, Kind::kRefused},
      {"RefusedWithoutStx", "FAILED Ok", true, kAnswer, Kind::kRefused},
      {"RefusedAfterTheFirstStx", "FAILED" + STX + "a" + STX + "b", true, "", Kind::kRefused,
       "a" + STX + "b"},
      {"RefusalBeforeTheLoginCarriesItsKey", "FAILED" + KeyField(kKeyHex) + STX + "doc", false,
       "", Kind::kRefused, "doc", "", true},
      {"FailedBeforeVerified", "LOGIN VERIFIED FAILED" + RS + kAnswer + US + STX + "no", true,
       kAnswer, Kind::kRefused, "no", kAnswer},
      {"FailedBeforeConnected", "CONNECTED FAILED" + STX + "no", false, "", Kind::kRefused,
       "no"},
      {"VerifiedBeforeConnected", "CONNECTED LOGIN VERIFIED" + RS + kAnswer + US, true, kAnswer,
       Kind::kVerified, "", kAnswer},
      {"KeywordsSplitAreNoKeywords", "CONNEC TED LOGIN" + STX + "VERIFIED FAIL-ED", false, "",
       Kind::kOther},
      {"ProgressIsNoLoginMessage", "Queued", true, kAnswer, Kind::kOther},
      {"Empty", "", false, "", Kind::kOther},
  };
  for (const Case& c : cases) {
    const LoginVerdict verdict = JudgeLoginMessage(c.message, c.loginSent, c.expectedAnswer);
    EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(c.wantKind)) << c.name;
    EXPECT_EQ(verdict.document, c.wantDocument) << c.name;
    EXPECT_EQ(verdict.challenge, c.wantChallenge) << c.name;
    EXPECT_EQ(verdict.keyRead, c.wantKey) << c.name;
    EXPECT_EQ(verdict.keyBits, c.wantKey ? 1024u : 0u) << c.name;
    EXPECT_EQ(verdict.keyBlob.size(), c.wantKey ? kKeyHex.size() / 2 : 0u) << c.name;
  }
}

// No prefix of a message is read as the whole: a verification cut before its US verifies
// nothing, and a greeting cut before its DC2 carries no key.
TEST(ServerMessage, JudgeLoginMessageTakesNoTruncatedPrefixForTheWhole) {
  const std::string verified = "LOGIN VERIFIED" + RS + kAnswer + US;
  for (size_t length = 0; length < verified.size(); ++length) {
    const LoginVerdict verdict = JudgeLoginMessage(verified.substr(0, length), true, kAnswer);
    EXPECT_NE(static_cast<int>(verdict.kind), static_cast<int>(LoginMessageKind::kVerified))
        << "prefix of " << length << " bytes";
  }
  const std::string greeting = "CONNECTED" + RS + "ABCD" + US + KeyField(kKeyHex);
  for (size_t length = 0; length < greeting.size(); ++length) {
    EXPECT_FALSE(JudgeLoginMessage(greeting.substr(0, length), false, "").keyRead)
        << "prefix of " << length << " bytes";
  }
}

// Where a message ends, read by read: the ETX is found among the new bytes wherever it falls.
TEST(IncomingMessage, FindsTheEtxAmongTheNewBytes) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    size_t wantEtx;  // after the last read
  } cases[] = {
      {"WholeMessage", {"CONNECTED\x03"}, 9},
      {"SplitBeforeTheEtx", {"CONN", "ECTED", "\x03"}, 9},
      {"EtxInTheMiddleOfARead", {"CONN", "ECTED\x03tail"}, 9},
      {"TwoEtxInOneRead", {"a", "b\x03" "c\x03"}, 2},
      {"NoneYet", {"CONN", "ECTED"}, std::string::npos},
  };
  for (const auto& c : cases) {
    IncomingMessage incoming;
    size_t etx = std::string::npos;
    for (const std::string& read : c.reads) etx = incoming.Append(read.data(), read.size());
    EXPECT_EQ(etx, c.wantEtx) << c.name;
  }
}

// A server that streams for the whole login without an ETX: each byte is searched once. Searching
// the whole text again on every read, as the login once did, looks at about 2 000 times as many.
TEST(IncomingMessage, SearchesEachByteOnce) {
  IncomingMessage incoming;
  const std::string read(1023, 'x');
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(incoming.Append(read.data(), read.size()), std::string::npos);
  }
  EXPECT_EQ(incoming.Searched(), 4000u * 1023u);
  EXPECT_EQ(incoming.Append("\x03", 1), 4000u * 1023u);
  EXPECT_EQ(incoming.Searched(), 4000u * 1023u + 1);
}

}  // namespace
}  // namespace quillet
