// Tests of QuilletConfig's server commands, run as a child against simulated servers in this
// program: check-server's lines and exit codes, and pinning, listing and clearing server keys.
#include <windows.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "tests/exchange/loopback.h"
#include "tests/support/config_tool.h"
#include "tests/support/hex_text.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using Script = PayServerScript;
using testing::RawPassphraseSetting;
using testing::ToolRun;

constexpr char kOtherPassphrase[] = "FFEEDDCCBBAA99887766554433221100";
constexpr char kPassword[] = "Till 7 Pw";

std::string FingerprintOf(const PayServer& server) {
  const std::vector<BYTE> blob = testing::FromHex(server.PublicKeyHex());
  std::string fingerprint;
  EXPECT_TRUE(Sha256Hex(blob.data(), blob.size(), fingerprint));
  return fingerprint;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

RawPassphraseSetting Lines(const std::vector<std::string>& lines) {
  return RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes(lines)};
}

void WritePins(const std::optional<RawPassphraseSetting>& setting) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearServerKeyPins());
  if (setting) {
    ASSERT_TRUE(testing::WriteRawSetting(kPinnedServerKeysValue, setting->type, setting->bytes));
  }
}

// Every test runs with the test passphrase as the machine's setting and nothing pinned, and puts
// back what was there.
class ConfigServer : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<testing::SavedPassphraseSetting>();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(testing::kTestPassphrase));
  }
  void TearDown() override { saved_.reset(); }

  // A run of the tool that must not show either passphrase or the password.
  static ToolRun Run(const std::string& arguments, const std::string& input = std::string()) {
    ToolRun run = testing::RunQuilletConfig(arguments, input);
    for (const char* secret : {testing::kTestPassphrase, kOtherPassphrase, kPassword}) {
      EXPECT_EQ(run.output.find(secret), std::string::npos) << arguments << " showed a secret";
    }
    return run;
  }

 private:
  std::unique_ptr<testing::SavedPassphraseSetting> saved_;
};

// One server and one set of pins a row. In the lines, {PORT} is the server's port and {KEY} its
// key's grouped fingerprint.
struct CheckCase {
  const char* name;
  std::function<void(Script&)> script;
  const char* serverPassphrase;
  // The pins as the row writes them, from the server's fingerprint (nullopt: no value).
  std::function<std::optional<RawPassphraseSetting>(const std::string& key)> pins;
  const char* password;  // given with --password-stdin when not null
  DWORD exitCode;
  std::vector<std::string> lines;
  std::vector<std::string> absent;  // texts the output must not hold
  bool loginReceived;
  friend std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }
};

class CheckServer : public ConfigServer, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckServer, PrintsEachStepAndExitsWithTheFirstThatFailed) {
  const CheckCase& c = GetParam();
  Script script;
  c.script(script);
  PayServer server;
  ASSERT_TRUE(server.Start(c.serverPassphrase, script)) << server.GetErrorText();
  const std::string key = FingerprintOf(server);
  WritePins(c.pins(key));

  std::string arguments = "check-server 127.0.0.1:" + std::to_string(server.Port());
  std::string input;
  if (c.password != nullptr) {
    arguments += " --password-stdin";
    input = std::string(c.password) + "\n";
  }
  const ToolRun run = Run(arguments, input);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  auto fill = [&](const std::string& line) {
    return Replaced(Replaced(line, "{PORT}", std::to_string(server.Port())), "{KEY}",
                    GroupFingerprint(key));
  };
  for (const std::string& line : c.lines) {
    EXPECT_NE(run.output.find(fill(line) + "\r\n"), std::string::npos)
        << "wanted the line: " << fill(line) << "\ngot:\n" << run.output;
  }
  for (const std::string& text : c.absent) {
    EXPECT_EQ(run.output.find(text), std::string::npos) << "unwanted: " << text << "\n" << run.output;
  }
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  const ConnectionRecord record = server.Records().at(0);
  EXPECT_EQ(record.loginReceived, c.loginReceived) << record.outcome;
  EXPECT_FALSE(record.requestReceived) << "a check sends no request";
  if (c.loginReceived) {
    EXPECT_EQ(record.password, c.password != nullptr ? c.password : "");
  }
}

const auto kNoPins = [](const std::string&) -> std::optional<RawPassphraseSetting> {
  return std::nullopt;
};
const char kReachable[] = "reachable: yes: 127.0.0.1:{PORT} took the connection";
const char kWellFormed[] = "greeting: well formed";
const char kKeyLine[] =
    "server key: RSA 1024 bits (less than 2048: no longer considered safe), SHA-256 {KEY}";
const char kProven[] = "passphrase: the server proved it knows this machine's SharedPassphrase";
const char kMismatch[] =
    "passphrase: the server does not know this machine's SharedPassphrase: set the one the "
    "server uses with QuilletConfig set-passphrase";
const char kRefusedUnproven[] =
    "passphrase: not proven: the server refused the login before proving itself";
const char kRefusedByTheServer[] = "login: refused: Login refused by the simulated server";
const char kRefusedWhy[] =
    "why: a server refuses this way both a SharedPassphrase that is not its own and a password "
    "it does not take: check that this machine's SharedPassphrase is the server's (QuilletConfig "
    "set-passphrase), then the password";
const char kMaybeThePassword[] =
    " (no password was given, so the refusal may be about the password: give it with "
    "--password-stdin)";

INSTANTIATE_TEST_SUITE_P(
    ConfigServer, CheckServer,
    ::testing::Values(
        CheckCase{"SamePassphrase", [](Script&) {}, testing::kTestPassphrase, kNoPins, nullptr,
                  0, {kReachable, kWellFormed, kKeyLine, kProven, "login: accepted"},
                  {"pinned:"}, true},
        CheckCase{"LargerKeyIsNotCalledUnsafe", [](Script& s) { s.keyBits = 2048; },
                  testing::kTestPassphrase, kNoPins, nullptr, 0,
                  {"server key: RSA 2048 bits, SHA-256 {KEY}", "login: accepted"}, {}, true},
        CheckCase{"AnotherPassphraseAtAServerThatProvesItselfFirst",
                  [](Script& s) { s.checkClientAnswer = false; }, kOtherPassphrase, kNoPins,
                  nullptr, 6, {kReachable, kWellFormed, kKeyLine, kMismatch},
                  {"login: accepted"}, true},
        CheckCase{"AnotherPassphraseAtAServerThatRefuses", [](Script&) {}, kOtherPassphrase,
                  kNoPins, nullptr, 7,
                  {kKeyLine, kRefusedUnproven,
                   std::string(kRefusedByTheServer) + kMaybeThePassword, kRefusedWhy},
                  {kMismatch}, true},
        CheckCase{"PasswordFromInput",
                  [](Script& s) {
                    s.checkPassword = true;
                    s.expectedPassword = kPassword;
                  },
                  testing::kTestPassphrase, kNoPins, kPassword, 0, {kProven, "login: accepted"},
                  {}, true},
        CheckCase{"WrongPasswordFromInput",
                  [](Script& s) {
                    s.checkPassword = true;
                    s.expectedPassword = "another";
                  },
                  testing::kTestPassphrase, kNoPins, kPassword, 7,
                  {kRefusedByTheServer, kRefusedWhy},
                  {"no password was given"}, true},
        CheckCase{"PinnedToItsKey", [](Script&) {}, testing::kTestPassphrase,
                  [](const std::string& key) { return std::optional(Lines({key})); }, nullptr, 0,
                  {kKeyLine, "pinned: yes: the key is the pinned server key", kProven,
                   "login: accepted"},
                  {}, true},
        CheckCase{"PinnedToAnotherKey", [](Script&) {}, testing::kTestPassphrase,
                  [](const std::string&) {
                    return std::optional(
                        Lines({std::string(64, 'A'), std::string(64, 'B')}));
                  },
                  nullptr, 8,
                  {kKeyLine,
                   "pinned: no: the key is not one of the 2 pinned server keys; no login was sent"},
                  {"passphrase:", "login:"}, false},
        CheckCase{"PinSettingUnreadable", [](Script&) {}, testing::kTestPassphrase,
                  [](const std::string& key) {
                    return std::optional(
                        RawPassphraseSetting{REG_SZ, std::vector<BYTE>(key.begin(), key.end())});
                  },
                  nullptr, 8,
                  {kKeyLine,
                   "pinned: no: the PinnedServerKeys setting is unreadable (it is not a list of "
                   "texts (REG_MULTI_SZ)); no login was sent"},
                  {"login:"}, false},
        CheckCase{"GreetingWithoutAKey", [](Script& s) { s.sendPublicKey = false; },
                  testing::kTestPassphrase, kNoPins, nullptr, 5,
                  {kReachable,
                   "greeting: malformed: it carries no RSA key-exchange public key of 384 to "
                   "16384 bits"},
                  {"server key:"}, false},
        CheckCase{"ServerClosesAfterTheLogin",
                  [](Script& s) { s.afterLogin = Script::AfterLogin::kClose; },
                  testing::kTestPassphrase, kNoPins, nullptr, 9,
                  {kKeyLine,
                   "passphrase: not proven: the server did not answer this machine's challenge",
                   "login: not finished: Socket Connection Lost."},
                  {}, true}),
    [](const ::testing::TestParamInfo<CheckCase>& test) { return test.param.name; });

TEST_F(ConfigServer, CheckServerOnAClosedPortIsNotReachable) {
  testing::LoopbackPeer refusing(testing::PeerMode::kRefusing);
  const std::string where = "127.0.0.1:" + std::to_string(refusing.Port());
  const ToolRun run = Run("check-server " + where);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  EXPECT_NE(run.output.find("reachable: no: " + where +
                            " did not take the connection within 10 s (Socket Connection "
                            "failed.)\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("greeting:"), std::string::npos) << run.output;
}

TEST_F(ConfigServer, CheckServerWithoutAPassphraseSaysSo) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  const ToolRun run = Run("check-server 127.0.0.1:9");
  EXPECT_EQ(run.exitCode, 3u) << run.output;
  EXPECT_NE(run.output.find("SharedPassphrase not configured."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("reachable:"), std::string::npos) << "nothing is tried";
}

TEST_F(ConfigServer, ServerCommandsRefuseWhatIsNoServer) {
  for (const char* arguments :
       {"check-server", "check-server 127.0.0.1:0", "check-server 127.0.0.1:65536",
        "check-server 127.0.0.1:", "check-server :9000", "check-server 127.0.0.1:9x",
        "check-server 127.0.0.1 --password", "check-server 127.0.0.1 --password-stdin extra",
        "pin-server-key", "pin-server-key 127.0.0.1:0", "unpin-server-keys extra",
        "pin-server-key 127.0.0.1 --expect 12:34", "pin-server-key 127.0.0.1 --expect",
        "show-pinned-keys extra"}) {
    const ToolRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2u) << arguments << ": " << run.output;
  }
}

// One command a step, in order, with two servers and a closed port; in the texts {A} and {B}
// are the two servers' grouped fingerprints, and pins is what the setting holds afterwards.
TEST_F(ConfigServer, PinsShowsAndClearsServerKeys) {
  PayServer first, second;
  ASSERT_TRUE(first.Start(testing::kTestPassphrase, Script{})) << first.GetErrorText();
  ASSERT_TRUE(second.Start(testing::kTestPassphrase, Script{})) << second.GetErrorText();
  testing::LoopbackPeer refusing(testing::PeerMode::kRefusing);
  const std::string a = FingerprintOf(first);
  const std::string b = FingerprintOf(second);
  auto at = [](unsigned short port) { return " 127.0.0.1:" + std::to_string(port); };
  const struct {
    std::string arguments;
    DWORD exitCode;
    std::vector<std::string> says;
    std::vector<std::string> pins;
  } steps[] = {
      {"show-pinned-keys", 0, {"No server key is pinned: every server's key is taken."}, {}},
      {"pin-server-key" + at(first.Port()), 0,
       {"server key: RSA 1024 bits (less than 2048: no longer considered safe), SHA-256 {A}",
        "pinned: yes: the key is now the pinned server key",
        "Compare the fingerprint with the one the server's operator gives"},
       {a}},
      {"pin-server-key" + at(first.Port()), 0, {"pinned: already: the key is the pinned server key"},
       {a}},
      {"pin-server-key" + at(second.Port()), 0,
       {"SHA-256 {B}", "pinned: yes: the key is now one of the 2 pinned server keys"}, {a, b}},
      {"show-pinned-keys", 0,
       {"2 server keys pinned: logins go only to a server whose key is listed.",
        "  SHA-256 {A}\r\n  SHA-256 {B}\r\n"},
       {a, b}},
      {"pin-server-key" + at(refusing.Port()), 4, {"reachable: no:"}, {a, b}},
      // With the operator's fingerprint, a key that is not that one is never stored.
      {"unpin-server-keys", 0, {"Pinned server keys cleared"}, {}},
      {"pin-server-key" + at(first.Port()) + " --expect " + b, 8,
       {"pinned: no: the server sent SHA-256 {A}, not the expected {B}. Nothing changed."}, {}},
      {"pin-server-key" + at(first.Port()) + " --expect " + GroupFingerprint(a), 0,
       {"pinned: yes: the key is now the pinned server key", "The key is the one expected."},
       {a}},
      {"unpin-server-keys", 0, {"Pinned server keys cleared: every server's key is taken."}, {}},
      {"show-pinned-keys", 0, {"No server key is pinned"}, {}},
  };
  for (const auto& step : steps) {
    const ToolRun run = Run(step.arguments);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments << ": " << run.output;
    for (const std::string& text : step.says) {
      const std::string want = Replaced(Replaced(text, "{A}", GroupFingerprint(a)), "{B}",
                                        GroupFingerprint(b));
      EXPECT_NE(run.output.find(want), std::string::npos)
          << step.arguments << ": wanted " << want << "\ngot:\n" << run.output;
    }
    const ServerKeyPins pins = ReadServerKeyPins();
    EXPECT_EQ(pins.Fingerprints(), step.pins) << "after " << step.arguments;
  }
  // Pinning reads the greeting and sends nothing back.
  ASSERT_TRUE(first.WaitForConnections(2, 10000));
  for (const ConnectionRecord& record : first.Records()) {
    EXPECT_FALSE(record.loginReceived) << record.outcome;
  }
}

// The operator's fingerprint comes from elsewhere (a hash tool, a message), often in lower case:
// the same fingerprint in either case, grouped or not, is the same key, and one that is no
// fingerprint is refused as such, not as a server that cannot be reached.
TEST_F(ConfigServer, PinServerKeyTakesTheExpectedFingerprintInEitherCase) {
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, Script{})) << server.GetErrorText();
  const std::string key = FingerprintOf(server);
  std::string lower = key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string at = "pin-server-key 127.0.0.1:" + std::to_string(server.Port());
  const struct {
    std::string expected;
    DWORD exitCode;
    std::vector<std::string> pins;
    const char* says;
  } cases[] = {
      {lower, 0, {key}, "The key is the one expected."},
      {GroupFingerprint(lower), 0, {key}, "The key is the one expected."},
      {lower.substr(0, 32) + key.substr(32), 0, {key}, "The key is the one expected."},
      {std::string(64, 'G'), 2, {}, "fingerprint"},
  };
  for (const auto& c : cases) {
    WritePins(std::nullopt);
    const ToolRun run = Run(at + " --expect " + c.expected);
    EXPECT_EQ(run.exitCode, c.exitCode) << "--expect " << c.expected << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos)
        << "--expect " << c.expected << ": wanted " << c.says << "\ngot:\n" << run.output;
    EXPECT_EQ(run.output.find("give the server as HOST"), std::string::npos)
        << "--expect " << c.expected << ": the server blamed for the fingerprint: " << run.output;
    EXPECT_EQ(ReadServerKeyPins().Fingerprints(), c.pins) << "after --expect " << c.expected;
  }
}

// A damaged setting is reported, not built on: it stays as it is until it is cleared.
TEST_F(ConfigServer, UnreadablePinsAreShownAsSuchAndNotAddedTo) {
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, Script{})) << server.GetErrorText();
  const RawPassphraseSetting damaged = Lines({std::string(63, 'A')});
  WritePins(damaged);
  const struct {
    std::string arguments;
    DWORD exitCode;
    const char* says;
  } steps[] = {
      {"show-pinned-keys", 3,
       "PinnedServerKeys is unreadable (line 1 is not a SHA-256 fingerprint): every server's key "
       "is refused until it is cleared with QuilletConfig unpin-server-keys."},
      {"pin-server-key 127.0.0.1:" + std::to_string(server.Port()), 3,
       "clear it with QuilletConfig unpin-server-keys first. Nothing changed."},
  };
  for (const auto& step : steps) {
    const ToolRun run = Run(step.arguments);
    EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments << ": " << run.output;
    EXPECT_NE(run.output.find(step.says), std::string::npos) << step.arguments << ": "
                                                            << run.output;
    const std::optional<RawPassphraseSetting> raw =
        testing::ReadRawSetting(kPinnedServerKeysValue);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->bytes, damaged.bytes) << "after " << step.arguments;
  }
  EXPECT_FALSE(server.WaitForConnections(1, 200)) << "the server is not even asked";
}

}  // namespace
}  // namespace quillet
