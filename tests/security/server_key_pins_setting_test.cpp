// Tests of the PinnedServerKeys setting: what each stored value reads as, storing and clearing it
// beside SharedPassphrase, and the installer's clearing of both.
#include "security/server_key_pins.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/thread_caches.h"
#include "security/passphrase_setting.h"
#include "security/session_cipher.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/config_tool.h"
#include "tests/support/machine_passphrase.h"

namespace quillet {
namespace {

using testing::RawPassphraseSetting;
using State = ServerKeyPins::State;

// Has the form of a fingerprint, 64 upper-case hexadecimal digits, without being the digest of a
// real key; these tests compare text and hash nothing. kSecond differs from it, so a swapped or
// lost entry shows.
const std::string kFirst(64, 'A');
const std::string kSecond = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// Takes the bytes just as they stand and adds no terminator, so each case spells out its own NULs.
// NULs inside the text count too: 64 characters and one NUL are 65 * 2 = 130 bytes.
std::vector<BYTE> WideBytes(const std::wstring& text) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

// Widens one char at a time, which is right for ASCII only; the fingerprints passed here are plain
// digits, letters and NUL-free.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Keeps the machine's settings across the tests; each starts with nothing pinned.
class PinSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_.emplace(); }
  void TearDown() override { saved_.reset(); }

 private:
  // Optional so that the saved settings are taken in SetUp and given back in TearDown, not
  // whenever the fixture object happens to be built and destroyed.
  std::optional<testing::SavedPassphraseSetting> saved_;
};

// The values are written raw, past StoreServerKeyPins, because the store refuses lists that the
// reader must still cope with. The reader forgives missing closing NULs and colons between the
// pairs, but one bad line makes the whole value unreadable.
TEST_F(PinSettingTest, EachStoredValueReadsAsItsPinsOrAsUnreadable) {
  // Some rows turn on their sizes. "half a character" has 3 bytes, no multiple of the two-byte
  // wchar_t. "a character past ASCII" has 63 + 1 = 64 characters, so its length is right and only
  // the last character is wrong; cut to one byte, that character would be 0. "far too long" holds
  // 600 * 64 = 38400 characters even before any NUL.
  const struct {
    const char* name;
    // Without a value nothing is written after the clear, which is how the absent setting is made.
    std::optional<RawPassphraseSetting> value;
    State state;
    std::vector<std::string> fingerprints;
    // The whole expected text, empty unless the state is kUnreadable.
    const char* reason;
  } cases[] = {
      {"absent", std::nullopt, State::kNone, {}, ""},
      {"one line", RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes({kFirst})},
       State::kPinned, {kFirst}, ""},
      {"grouped and plain",
       RawPassphraseSetting{REG_MULTI_SZ,
                            testing::MultiStringBytes({GroupFingerprint(kFirst), kSecond})},
       State::kPinned, {kFirst, kSecond}, ""},
      {"without its closing NULs", RawPassphraseSetting{REG_MULTI_SZ, WideBytes(Wide(kFirst))},
       State::kPinned, {kFirst}, ""},
      {"an empty list", RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes({})},
       State::kUnreadable, {}, "it lists no key"},
      {"no bytes at all", RawPassphraseSetting{REG_MULTI_SZ, {}}, State::kUnreadable, {},
       "it lists no key"},
      {"an empty line inside",
       RawPassphraseSetting{REG_MULTI_SZ, WideBytes(Wide(kFirst) + L'\0' + L'\0' + Wide(kSecond) +
                                                    L'\0' + L'\0')},
       State::kUnreadable, {}, "line 2 is not a SHA-256 fingerprint"},
      {"lower case",
       RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes({kFirst, std::string(64, 'a')})},
       State::kUnreadable, {}, "line 2 is not a SHA-256 fingerprint"},
      {"a character past ASCII",
       RawPassphraseSetting{REG_MULTI_SZ, WideBytes(Wide(kFirst.substr(1)) + L'\x0100' + L'\0')},
       State::kUnreadable, {}, "line 1 is not a SHA-256 fingerprint"},
      {"a single text", RawPassphraseSetting{REG_SZ, WideBytes(Wide(kFirst) + L'\0')},
       State::kUnreadable, {}, "it is not a list of texts (REG_MULTI_SZ)"},
      {"binary", RawPassphraseSetting{REG_BINARY, std::vector<BYTE>(32, 0xAA)}, State::kUnreadable,
       {}, "it is not a list of texts (REG_MULTI_SZ)"},
      {"half a character", RawPassphraseSetting{REG_MULTI_SZ, {'A', 0, 'A'}}, State::kUnreadable,
       {}, "it is not a list of texts (REG_MULTI_SZ)"},
      {"far too long",
       RawPassphraseSetting{REG_MULTI_SZ,
                            testing::MultiStringBytes(std::vector<std::string>(600, kFirst))},
       State::kUnreadable, {}, "it is too long"},
  };
  for (const auto& c : cases) {
    // Each row starts from no value, so the absent row cannot read what the row before it wrote.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins());
    if (c.value) {
      // A failed write ends the test, since the checks below would then judge some other value.
      ASSERT_TRUE(testing::WriteRawSetting(kPinnedServerKeysValue, c.value->type, c.value->bytes))
          << c.name;
    }
    const ServerKeyPins pins = ReadServerKeyPins();
    // Compared as ints so that a failure prints the state as a number.
    EXPECT_EQ(static_cast<int>(pins.GetState()), static_cast<int>(c.state)) << c.name;
    EXPECT_EQ(pins.Fingerprints(), c.fingerprints) << c.name;
    EXPECT_EQ(pins.UnreadableReason(), c.reason) << c.name;
  }
}

// Both values live under the same registry key, so each clear is tried while the other value is
// there, first one way round and then the other.
TEST_F(PinSettingTest, StoredPinsReadBackAndEachSettingClearsAlone) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(cipher_vectors::kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins({kFirst, kSecond}));
  // Read raw because the type is part of what the store promises: the reader refuses a list that
  // is not REG_MULTI_SZ.
  const std::optional<RawPassphraseSetting> raw = testing::ReadRawSetting(kPinnedServerKeysValue);
  // Must stop here when there is no value, as the next line dereferences it.
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(ReadServerKeyPins().Fingerprints(), (std::vector<std::string>{kFirst, kSecond}));

  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  EXPECT_EQ(ReadServerKeyPins().Fingerprints(), (std::vector<std::string>{kFirst, kSecond}))
      << "clearing the passphrase leaves the pins";
  // Puts the passphrase back, so that the second half again starts with both values stored.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(cipher_vectors::kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins());
  EXPECT_EQ(static_cast<int>(ReadServerKeyPins().GetState()), static_cast<int>(State::kNone));
  SecretText passphrase;
  EXPECT_TRUE(ReadSharedPassphrase(passphrase)) << "clearing the pins leaves the passphrase";
  // The pins are already gone here, so callers may clear without first asking whether something is
  // pinned.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins()) << "nothing left to clear";
}

// The store checks the whole list before it touches the setting, so a refused call leaves the
// earlier pins in force.
TEST_F(PinSettingTest, StoreRefusesWhatIsNoFingerprintAndKeepsThePins) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins({kFirst}));
  // In turn: an empty list, a good entry beside one of 63 digits, lower case, and the form grouped
  // by colons. The reader takes that last form, but the store wants plain digits.
  const std::vector<std::vector<std::string>> refused = {
      {}, {kFirst, kSecond.substr(1)}, {std::string(64, 'a')}, {GroupFingerprint(kSecond)}};
  for (const auto& fingerprints : refused) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), StoreServerKeyPins(fingerprints));
    // Read after every refusal, so a partly written list shows at the row that caused it.
    EXPECT_EQ(ReadServerKeyPins().Fingerprints(), std::vector<std::string>{kFirst});
  }
}

// Whether HKEY_LOCAL_MACHINE\SOFTWARE\Quillet is there, in the settings' view.
bool SettingsKeyExists() {
  HKEY key = nullptr;
  // The view flag makes this look where the settings themselves are kept; without it a process of
  // the other bitness could be shown a different SOFTWARE key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                    KEY_QUERY_VALUE | kQuilletRegistryView, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// A thread that keeps its caches reads the settings beneath its kept view of SOFTWARE: each
// read still finds what the key holds now, the key removed with its last value and made again
// by the next store included.
TEST_F(PinSettingTest, ReadsWhileTheThreadKeepsItsCachesFollowTheKeyRemovedAndMadeAgain) {
  enum class Change { kPin, kClearPins, kClearBoth, kStorePassphrase };
  // The steps build on each other and must run in this order. For example, "pinned into a new key"
  // expects no passphrase because the step before it cleared both, and the last step still finds
  // the pin stored by the one before it.
  const struct {
    const char* name;
    Change change;
    std::vector<std::string> pin;  // for kPin
    // False only once both values are cleared, as the key goes with its last value.
    bool keyThere;
    std::vector<std::string> fingerprints;
    bool passphrase;
  } steps[] = {
      {"pinned", Change::kPin, {kFirst}, true, {kFirst}, true},
      {"pinned again", Change::kPin, {kSecond, kFirst}, true, {kSecond, kFirst}, true},
      {"pins cleared", Change::kClearPins, {}, true, {}, true},
      {"pinned after the clear", Change::kPin, {kSecond}, true, {kSecond}, true},
      {"both cleared, the key removed", Change::kClearBoth, {}, false, {}, false},
      {"pinned into a new key", Change::kPin, {kFirst}, true, {kFirst}, false},
      {"the passphrase beside the pins", Change::kStorePassphrase, {}, true, {kFirst}, true},
  };
  // Stored before the first step, which is why the early steps expect a passphrase though none of
  // them stores one.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(cipher_vectors::kPassphrase));
  // Lives to the end of the test, so every store, clear and read below runs while the caches are
  // kept.
  ThreadCachesHold hold;
  for (const auto& step : steps) {
    switch (step.change) {
      case Change::kPin:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins(step.pin)) << step.name;
        break;
      case Change::kClearPins:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins()) << step.name;
        break;
      case Change::kClearBoth:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins()) << step.name;
        // This second clear takes the last value, and so it is the one that removes the key.
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase()) << step.name;
        break;
      case Change::kStorePassphrase:
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                  StoreSharedPassphrase(cipher_vectors::kPassphrase))
            << step.name;
        break;
    }
    ASSERT_EQ(step.keyThere, SettingsKeyExists()) << step.name;
    // Reads twice after each change: the first read must notice the change, and the second must
    // not be misled by what the first one left in the caches. The text is added to the failure
    // message.
    for (const char* pass : {"", ", read again"}) {
      const ServerKeyPins pins = ReadServerKeyPins();
      // No step stores an unreadable value, so an empty list can only mean that nothing is pinned.
      const State want = step.fingerprints.empty() ? State::kNone : State::kPinned;
      EXPECT_EQ(static_cast<int>(want), static_cast<int>(pins.GetState())) << step.name << pass;
      EXPECT_EQ(step.fingerprints, pins.Fingerprints()) << step.name << pass;
      SecretText passphrase;
      EXPECT_EQ(step.passphrase, ReadSharedPassphrase(passphrase)) << step.name << pass;
    }
  }
}

// A request opens the settings key once and reads both settings from it: what it reads is what
// each setting's own read finds, whatever the key holds, no key at all included.
TEST_F(PinSettingTest, OneOpenOfTheKeyReadsWhatEachSettingsOwnReadFinds) {
  const struct {
    const char* name;
    bool passphrase;
    std::optional<RawPassphraseSetting> pins;
  } cases[] = {
      {"no key", false, std::nullopt},
      {"the passphrase alone", true, std::nullopt},
      {"the pins alone", false,
       RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes({kFirst})}},
      {"both", true, RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes({kSecond})}},
      {"the passphrase and unreadable pins", true,
       RawPassphraseSetting{REG_SZ, WideBytes(Wide(kFirst) + L'\0')}},
  };
  for (const auto& c : cases) {
    // Both are cleared for every row, so that "no key" really has no key and no row inherits a
    // value.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins()) << c.name;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase()) << c.name;
    if (c.passphrase) {
      ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
                StoreSharedPassphrase(cipher_vectors::kPassphrase))
          << c.name;
    }
    if (c.pins) {
      // Written raw because the last row needs a REG_SZ value, which the store would not write.
      ASSERT_TRUE(testing::WriteRawSetting(kPinnedServerKeysValue, c.pins->type, c.pins->bytes))
          << c.name;
    }
    // Proves the row is set up as named before the two ways of reading are compared.
    ASSERT_EQ(c.passphrase || c.pins.has_value(), SettingsKeyExists()) << c.name;
    const ServerKeyPins alone = ReadServerKeyPins();
    std::vector<BYTE> storedAlone;
    const bool presentAlone = ReadProtectedPassphrase(storedAlone);
    SessionCipher cipherAlone;
    const bool keyedAlone = cipherAlone.Initialize();

    // Made after the row's values are written; the pins, the stored passphrase and the cipher
    // below are then all read through this one object.
    const SettingsKeyToRead settings;
    const ServerKeyPins pins = ReadServerKeyPins(settings);
    std::vector<BYTE> stored;
    EXPECT_EQ(presentAlone, ReadProtectedPassphrase(settings, stored)) << c.name;
    EXPECT_EQ(storedAlone, stored) << c.name;
    // Ties the result to the row itself. Without this and the matching check on keyedAlone, both
    // ways of reading could agree on the same wrong answer.
    EXPECT_EQ(c.passphrase, presentAlone) << c.name;
    SessionCipher cipher;
    EXPECT_EQ(keyedAlone, cipher.Initialize(settings)) << c.name;
    EXPECT_EQ(c.passphrase, keyedAlone) << c.name;
    EXPECT_EQ(cipherAlone.GetErrorText(), cipher.GetErrorText()) << c.name;
    EXPECT_EQ(static_cast<int>(alone.GetState()), static_cast<int>(pins.GetState())) << c.name;
    EXPECT_EQ(alone.Fingerprints(), pins.Fingerprints()) << c.name;
    EXPECT_EQ(alone.UnreadableReason(), pins.UnreadableReason()) << c.name;
  }
}

// The installer's removal (outside an upgrade: no other product of the code is installed) takes
// the pins with the passphrase, so that no key of ours is left behind.
TEST_F(PinSettingTest, UninstallClearTakesThePinsWithThePassphrase) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(cipher_vectors::kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins({kFirst}));
  const testing::ToolRun run = testing::RunQuilletConfig(
      "uninstall-clear {6D4E43A1-2C7B-4B4E-9B53-0A6C1F1E7A01} "
      "{6D4E43A1-2C7B-4B4E-9B53-0A6C1F1E7A02}");
  // Does not stop the test, so a failed run still shows which of the two values it left behind.
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_FALSE(testing::ReadRawSetting(kPinnedServerKeysValue)) << run.output;
  EXPECT_FALSE(testing::ReadRawPassphraseSetting()) << run.output;
}

}  // namespace
}  // namespace quillet
