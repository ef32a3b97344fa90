// Tests of the SharedPassphrase setting: storage, what Initialize makes of it, QuilletConfig.exe
// (which also names its release).
#include "security/passphrase_setting.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/scoped_handle.h"
#include "framework/thread_caches.h"
#include "quillet_version.h"
#include "security/session_cipher.h"
#include "tests/security/crypto_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/config_tool.h"
#include "tests/support/machine_passphrase.h"

namespace quillet {
namespace {

namespace v = cipher_vectors;

// One text for every unusable setting, absent or spoiled; the tests compare it whole.
constexpr char kNotConfigured[] = "SharedPassphrase not configured.";

using RawValue = testing::RawPassphraseSetting;
using testing::ReadRawPassphraseSetting;

// Gives the type and bytes as they are in the registry, still protected, or nothing when there is
// no value.
std::optional<RawValue> ReadRaw() { return ReadRawPassphraseSetting(); }

// Returns void because ASSERT_TRUE can be used only in such a function. A failure here is recorded
// but ends this helper, not the test that called it.
void WriteRaw(DWORD type, const std::vector<BYTE>& bytes) {
  ASSERT_TRUE(testing::WriteRawPassphraseSetting(type, bytes));
}

// What CryptProtectData makes of any bytes, valid passphrase or not.
std::vector<BYTE> Protect(const std::string& text) {
  // Goes round StoreSharedPassphrase, which would refuse most of what the tests want to see
  // stored. The const_cast is there only because DATA_BLOB has no const pointer; the input is
  // read, not changed.
  DATA_BLOB in = {static_cast<DWORD>(text.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
  DATA_BLOB out = {};
  EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE,
                               &out));
  // CryptProtectData allocates its output, so the bytes are copied first and the block is then
  // given back with LocalFree.
  std::vector<BYTE> sealed(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

// The pieces looked for must not be empty, as std::search finds an empty one at the start of
// whatever it searches.
bool Contains(const std::vector<BYTE>& haystack, const std::vector<BYTE>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Keeps the machine's own setting (a developer's demo value) across the tests.
class PassphraseSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the clear; the other way round there would be nothing left to put back. Every
    // test then starts without a setting.
    saved_.emplace();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  }
  void TearDown() override { saved_.reset(); }

 private:
  // Optional so that saving happens in SetUp and putting back in TearDown, not when the fixture
  // object is made and destroyed.
  std::optional<testing::SavedPassphraseSetting> saved_;
};

TEST_F(PassphraseSettingTest, StoredPassphraseReadsBackAndKeysTheCipher) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  SecretText read;
  ASSERT_TRUE(ReadSharedPassphrase(read));
  EXPECT_EQ(v::kPassphrase, read.View());
  SessionCipher cipher;
  ASSERT_TRUE(cipher.Initialize()) << cipher.GetErrorText();
  // A known answer and not just a successful Initialize, which shows that the key really comes
  // from the stored text.
  EXPECT_EQ(v::kAnswer1, cipher.AnswerChallenge(v::kChallenge1));
}

TEST_F(PassphraseSettingTest, StoredBytesAreNotThePassphraseInAnyEncoding) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  std::optional<RawValue> raw = ReadRaw();
  ASSERT_TRUE(raw);
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), raw->type);

  const std::string text = v::kPassphrase;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::vector<BYTE> wide;
  // Each character followed by a zero byte is its UTF-16 form in little-endian order, as Windows
  // would store the text.
  for (char c : text) wide.insert(wide.end(), {static_cast<BYTE>(c), 0});
  struct Encoding {
    const char* name;
    std::vector<BYTE> bytes;
  } encodings[] = {
      {"ASCII", std::vector<BYTE>(text.begin(), text.end())},
      {"lower-case ASCII", std::vector<BYTE>(lower.begin(), lower.end())},
      {"UTF-16", wide},
      {"decoded bytes", testing::FromHex(text)},
      {"transformed bytes", testing::FromHex(v::kTransformedPassphrase)},
      {"passphrase key", testing::FromHex(v::kPassphraseKey)},
  };
  for (const Encoding& e : encodings) {
    // Any 8 consecutive bytes of it would already say too much.
    for (size_t at = 0; at + 8 <= e.bytes.size(); at += 4) {
      // The pieces are 8 bytes long and start at every fourth byte: 7 of them for the 32 ASCII
      // characters, 3 for the 16 decoded bytes. A run of 11 bytes or more always contains one
      // whole piece, wherever it starts.
      std::vector<BYTE> piece(e.bytes.begin() + at, e.bytes.begin() + at + 8);
      EXPECT_FALSE(Contains(raw->bytes, piece)) << e.name << " from byte " << at;
    }
  }
}

TEST_F(PassphraseSettingTest, StoreRefusesAnInvalidValueAndKeepsTheOldOne) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  for (const std::string& bad :
       {std::string(v::kPassphrase).substr(1), std::string(v::kPassphrase) + "0",
        std::string(v::kPassphrase).substr(0, 31) + "G", std::string()}) {
    // The old value is read back after each refusal, so the check has to come before anything is
    // written or removed.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), StoreSharedPassphrase(bad)) << bad;
    SecretText read;
    ASSERT_TRUE(ReadSharedPassphrase(read));
    EXPECT_EQ(v::kPassphrase, read.View());
  }
}

TEST_F(PassphraseSettingTest, InitializeReportsAMissingOrInvalidSettingAsNotConfigured) {
  const std::string good = v::kPassphrase;
  struct Case {
    const char* name;
    std::optional<RawValue> value;
  } cases[] = {
      {"absent", std::nullopt},
      {"31 characters", RawValue{REG_BINARY, Protect(good.substr(1))}},
      {"33 characters", RawValue{REG_BINARY, Protect(good + "0")}},
      {"a non-hex character", RawValue{REG_BINARY, Protect(good.substr(0, 31) + "G")}},
      {"empty", RawValue{REG_BINARY, Protect("")}},
      {"in the clear", RawValue{REG_BINARY, std::vector<BYTE>(good.begin(), good.end())}},
      {"protected, but not binary", RawValue{REG_SZ, Protect(good)}},
      {"no bytes at all", RawValue{REG_BINARY, {}}},
      // Read in one go with room for 16 kB: what does not fit is no value of ours.
      {"protected, then padded past 16 kB",
       RawValue{REG_BINARY, [&] {
                  std::vector<BYTE> bytes = Protect(good);
                  // One byte more than the 16384 that fit, so the value must be refused for its
                  // size although it starts with a good protected passphrase. The next case is
                  // exactly 16384 bytes: it fits, and is refused because it does not unprotect.
                  bytes.resize(16 * 1024 + 1, 0);
                  return bytes;
                }()}},
      {"16 kB, not protected", RawValue{REG_BINARY, std::vector<BYTE>(16 * 1024, 0x5A)}},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so that the absent one finds no value and none can succeed on what
    // the case before it left.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
    if (c.value) WriteRaw(c.value->type, c.value->bytes);
    SecretText read;
    EXPECT_FALSE(ReadSharedPassphrase(read)) << c.name;
    // A failed read must leave the caller's text empty, including where the value did unprotect
    // and only then proved to have the wrong length or characters.
    EXPECT_EQ(0u, read.Size()) << c.name;
    SessionCipher cipher;
    EXPECT_FALSE(cipher.Initialize()) << c.name;
    EXPECT_EQ(kNotConfigured, cipher.GetErrorText()) << c.name;
  }
}

// Opened in the same registry view as the setting, since a 32-bit and a 64-bit view may show
// different keys. Every failure to open counts as a missing key.
bool SettingKeyExists() {
  ScopedRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                       KEY_QUERY_VALUE | kQuilletRegistryView, key.put()) == ERROR_SUCCESS;
}

// A removed installation leaves no key of ours; a key that still holds another value keeps it.
TEST_F(PassphraseSettingTest, ClearTakesTheKeyOnlyWhenNothingElseIsInIt) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  EXPECT_FALSE(SettingKeyExists()) << "the empty key was left behind";

  // The first half removed the key, so it is stored again to have a key to put the second value
  // in.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  ScopedRegKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                          KEY_SET_VALUE | kQuilletRegistryView, key.put()),
            ERROR_SUCCESS);
  const DWORD other = 1;
  ASSERT_EQ(RegSetValueExW(key.get(), L"OtherSetting", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&other), sizeof other),
            ERROR_SUCCESS);
  // The clear has two things to do here: remove the passphrase, which ReadRaw confirms below, and
  // leave the key because OtherSetting is still in it.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  EXPECT_TRUE(SettingKeyExists()) << "the key went with another setting still in it";
  EXPECT_FALSE(ReadRaw());
  // Left in place, this value would keep the key alive after every later clear, and the first half
  // of this test would fail on its next run.
  RegDeleteValueW(key.get(), L"OtherSetting");
}

TEST_F(PassphraseSettingTest, ClearIsDoneWhenThereIsNothingToClear) {
  // SetUp has already cleared the setting, so even the first of these calls finds nothing, neither
  // value nor key.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  EXPECT_FALSE(ReadRaw());
}

using testing::ToolRun;

ToolRun RunTool(const std::string& arguments, const std::string& input = std::string()) {
  ToolRun run = testing::RunQuilletConfig(arguments, input);
  // A default ToolRun has the exit code that stands for no result, so this catches a program that
  // did not run to its end before the caller compares codes.
  EXPECT_NE(run.exitCode, ToolRun().exitCode) << arguments << ": " << run.output;
  return run;
}

// The steps build on each other and must keep their order: a refused set leaves the passphrase of
// the step before it, so configuredAfter stays true until a clear. Input counts up to the first
// line end, with CR LF taken as one, and a last line without an end counts too. Exit code 1 is a
// refusal or a missing setting, 2 a wrong command line.
TEST_F(PassphraseSettingTest, QuilletConfigSetsChecksAndClearsWithoutShowingTheValue) {
  const std::string good = v::kPassphrase;
  struct Step {
    const char* arguments;
    std::string input;
    DWORD exitCode;
    const char* says;
    bool configuredAfter;
  } steps[] = {
      {"check-passphrase", "", 1, "SharedPassphrase not configured.", false},
      {"set-passphrase", good + "\n", 0, "SharedPassphrase stored.", true},
      {"check-passphrase", "", 0, "SharedPassphrase configured.", true},
      {"set-passphrase", good.substr(1) + "\n", 1, "must be 32 hexadecimal characters", true},
      {"set-passphrase", good + "0\n", 1, "must be 32 hexadecimal characters", true},
      {"set-passphrase", std::string(1000, 'A') + "\n", 1, "must be 32 hexadecimal", true},
      {"set-passphrase", "", 1, "must be 32 hexadecimal characters", true},
      {"clear-passphrase", "", 0, "SharedPassphrase cleared.", false},
      {"set-passphrase", good + "\r\nignored\n", 0, "SharedPassphrase stored.", true},
      {"set-passphrase", good, 0, "SharedPassphrase stored.", true},  // no line end at all
      {"clear-passphrase", "", 0, "SharedPassphrase cleared.", false},
      {"clear-passphrase", "", 0, "SharedPassphrase cleared.", false},
      {"", "", 2, "usage: QuilletConfig", false},
      {"show-passphrase", "", 2, "usage: QuilletConfig", false},
      {"check-passphrase extra", "", 2, "usage: QuilletConfig", false},
  };
  for (const Step& step : steps) {
    ToolRun run = RunTool(step.arguments, step.input);
    EXPECT_EQ(step.exitCode, run.exitCode) << step.arguments << ": " << run.output;
    EXPECT_NE(std::string::npos, run.output.find(step.says))
        << step.arguments << ": " << run.output;
    // Eight characters are enough to fail, so a message that showed only the beginning of the
    // value is caught as well.
    EXPECT_EQ(std::string::npos, run.output.find(good.substr(0, 8))) << "the value was shown";
    SecretText read;
    // Read by the test itself and not asked of the program, so its message and what is really
    // stored are checked apart.
    EXPECT_EQ(step.configuredAfter, ReadSharedPassphrase(read)) << "after " << step.arguments;
    if (step.configuredAfter) {
      EXPECT_EQ(good, read.View()) << "after " << step.arguments;
    }
  }
}

// One line, what a support call asks for: the release and the build text, exit 0; anything after
// "version" is a usage error.
TEST(QuilletConfigVersion, PrintsTheReleaseAndTheBuildOnOneLine) {
  const ToolRun run = RunTool("version");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::string line = run.output;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Only the line ends at the back were removed, so the comparison with the whole line leaves no
  // room for text before or after it.
  EXPECT_EQ(line, std::string("QuilletConfig ") + kQuilletVersionText + " (build: " +
                      kQuilletBuildText + ")");
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << run.output;

  const ToolRun extra = RunTool("version extra");
  EXPECT_EQ(extra.exitCode, 2u) << extra.output;
  EXPECT_NE(extra.output.find("| version"), std::string::npos)
      << "the usage text names the command: " << extra.output;
}

// A refusal, in the form the answers below compare with.
std::string Refused(const std::string& reason) {
  // An answer is hexadecimal text, so the angle brackets make sure that a refusal can never equal
  // one.
  std::string text = "<";
  text.append(reason).append(">");
  return text;
}

// The answer to kChallenge1 under the key of a passphrase given directly: what a cipher keyed
// from the setting must answer when the setting holds that passphrase.
std::string AnswerUnder(const std::string& passphrase) {
  // Takes the key without the registry or the thread's kept key, which makes it an independent
  // measure for AnswerFromSetting.
  SessionCipher direct;
  if (!direct.InitializeWithPassphrase(passphrase)) return Refused(direct.GetErrorText());
  return direct.AnswerChallenge(v::kChallenge1);
}

// What Initialize makes of the setting now: the answer to kChallenge1, or the failure.
std::string AnswerFromSetting() {
  // A new cipher each time, so whatever is remembered from one request to the next is in the
  // thread's caches and not in this object.
  SessionCipher cipher;
  if (!cipher.Initialize()) return Refused(cipher.GetErrorText());
  return cipher.AnswerChallenge(v::kChallenge1);
}

// Also 32 hexadecimal digits, so StoreSharedPassphrase accepts it as readily as the first.
constexpr char kOther[] = "FEDCBA9876543210FEDCBA9876543210";

// Each step changes the setting (or leaves it), then asks for the next exchange's key with the
// thread's key kept from the step before: every change counts from that very request.
TEST_F(PassphraseSettingTest, AKeptKeyFollowsEveryChangeOfTheSettingOnTheNextRequest) {
  enum class Change { kNone, kStore, kRestoreSameBytes, kClear, kUnreadable, kNotAPassphrase };
  struct Step {
    const char* name;
    Change change;
    const char* passphrase;  // for kStore
    std::string want;
  };
  const std::string first = AnswerUnder(v::kPassphrase);
  const std::string other = AnswerUnder(kOther);
  const std::string notConfigured = Refused(kNotConfigured);
  ASSERT_EQ(v::kAnswer1, first);
  // If both passphrases gave the same answer, a key kept too long would go unnoticed in the steps
  // below.
  ASSERT_NE(first, other);
  const Step steps[] = {
      {"stored", Change::kStore, v::kPassphrase, first},
      {"warm, unchanged", Change::kNone, nullptr, first},
      {"changed", Change::kStore, kOther, other},
      {"warm, changed", Change::kNone, nullptr, other},
      {"cleared", Change::kClear, nullptr, notConfigured},
      {"stored after the clear", Change::kStore, v::kPassphrase, first},
      {"the bytes of the other passphrase put back", Change::kRestoreSameBytes, nullptr, other},
      {"bytes that do not unprotect", Change::kUnreadable, nullptr, notConfigured},
      {"stored after those", Change::kStore, kOther, other},
      {"protected text that is no passphrase", Change::kNotAPassphrase, nullptr, notConfigured},
      {"stored at last", Change::kStore, v::kPassphrase, first},
  };
  // Held over all the steps, so the key kept at one step is still there at the next. With a hold
  // inside the loop each step would start cold and prove nothing about changes.
  ThreadCachesHold hold;
  std::vector<BYTE> otherBytes;
  for (const Step& step : steps) {
    switch (step.change) {
      case Change::kNone:
        break;
      case Change::kStore:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(step.passphrase))
            << step.name;
        // Keeps the protected bytes as they were stored for the step that puts them back. That
        // step must therefore come after one that stores kOther.
        if (step.passphrase == std::string(kOther)) otherBytes = ReadRaw()->bytes;
        break;
      case Change::kRestoreSameBytes:
        // Protecting the same text again would give different bytes, so only the saved ones can
        // show what happens when a value seen earlier returns after another has been in use.
        WriteRaw(REG_BINARY, otherBytes);
        break;
      case Change::kClear:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase()) << step.name;
        break;
      case Change::kUnreadable: {
        // Needs a value to spoil, which the step before has left. One changed byte is enough, as
        // CryptUnprotectData checks the integrity of the whole.
        std::vector<BYTE> spoilt = ReadRaw()->bytes;
        spoilt.back() ^= 0x5A;
        WriteRaw(REG_BINARY, spoilt);
        break;
      }
      case Change::kNotAPassphrase:
        // This one unprotects without error, so the refusal has to come from the check of the text
        // itself.
        WriteRaw(REG_BINARY, Protect("not a passphrase"));
        break;
    }
    // Asked twice: the first request must notice the change, and the second must give the same
    // result from what the first one kept, a refusal included.
    EXPECT_EQ(step.want, AnswerFromSetting()) << step.name;
    EXPECT_EQ(step.want, AnswerFromSetting()) << step.name << ", asked again";
  }
}

TEST_F(PassphraseSettingTest, AnExchangesKeysOutliveTheThreadsCaches) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  // Declared outside the inner block, so the cipher lives on after the hold that was in force when
  // it took its keys.
  SessionCipher cipher;
  std::string sealed;
  {
    ThreadCachesHold hold;
    ASSERT_TRUE(cipher.Initialize()) << cipher.GetErrorText();
    // The cipher's use of its passphrase key leaves the kept one as it was.
    ASSERT_EQ(v::kAnswer1, cipher.AnswerChallenge(v::kChallenge1));
    EXPECT_EQ(v::kAnswer1, AnswerFromSetting());
  }
  EXPECT_EQ(v::kAnswer1, cipher.AnswerChallenge(v::kChallenge1));
  // The answer above used the passphrase key; sealing and opening a text shows that the session
  // key has outlived the hold too.
  ASSERT_TRUE(cipher.EncryptToHex(sealed, "request"));
  std::string opened;
  ASSERT_TRUE(cipher.DecryptFromHex(sealed, opened));
  EXPECT_EQ("request", opened);
  // Without a hold the setting is read as before.
  EXPECT_EQ(v::kAnswer1, AnswerFromSetting());
}

// Two exchanges of one thread share the passphrase key, never the session key.
TEST_F(PassphraseSettingTest, ExchangesOfAThreadEachHaveTheirOwnSessionKey) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(v::kPassphrase));
  ThreadCachesHold hold;
  SessionCipher one;
  SessionCipher two;
  ASSERT_TRUE(one.Initialize()) << one.GetErrorText();
  ASSERT_TRUE(two.Initialize()) << two.GetErrorText();
  std::string sealedOne;
  std::string sealedTwo;
  // The same text on purpose: two different texts would give different output even under a shared
  // key.
  ASSERT_TRUE(one.EncryptToHex(sealedOne, "the same request text"));
  ASSERT_TRUE(two.EncryptToHex(sealedTwo, "the same request text"));
  EXPECT_NE(sealedOne, sealedTwo);
  // Releasing one cipher must not destroy the passphrase key that the other still uses, as its
  // correct answer shows.
  one.Release();
  EXPECT_EQ(v::kAnswer1, two.AnswerChallenge(v::kChallenge1));
}

}  // namespace
}  // namespace quillet
