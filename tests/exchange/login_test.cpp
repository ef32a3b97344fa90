// Tests of ServerLink::Login against the simulated payment server, one server behaviour a case:
// its outcome, and what its report says of the server.
#include "exchange/server_link.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/server_message.h"
#include "exchange/cmd_response_record.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/scripted_pump.h"
#include "tests/support/hex_text.h"
#include "tests/support/return_code_print.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using Script = PayServerScript;

// The markup characters test how the trace text is written into a document. Login and CodeDocument
// must be given this same text, or no expected code document would match.
constexpr char kTrace[] = "lane 7 <&>";
// Mixed case and a space, so a password folded to one case or cut at the space would differ from
// the server's record.
constexpr char kPassword[] = "Secret Pw";
// The product waits 30 s; the silent cases wait less, the others have room to spare.
constexpr DWORD kShortLoginLimit = 400;
// Not a code: the server's refusal document is the response.
constexpr ReturnCode kRefused = static_cast<ReturnCode>(-1);

// One row of the table: how the server is scripted and how Login must end against it. The rows are
// brace-initialised in member order, so a new member belongs at the end with a default, as
// loginLimit has.
struct LoginCase {
  const char* name;
  // Runs on a default PayServerScript, so a row sets just what differs; an empty lambda leaves the
  // defaults in force.
  std::function<void(Script&)> script;
  const char* password;
  ReturnCode wantCode;   // kSuccess: verified; kRefused; otherwise the record's code
  std::string wantText;  // the refusal document when wantCode is kRefused, else the record's
  DWORD loginLimit = 10000;
  friend std::ostream& operator<<(std::ostream& os, const LoginCase& c) {
    return os << c.name;
  }
};

// Builds the expected document through CmdResponseRecord itself, so the tests compare code, text
// and trace without spelling out the layout.
std::string CodeDocument(ReturnCode code, const std::string& text = "") {
  CmdResponseRecord record(kTrace);
  record.SetReturnCode(code, text);
  return record.BuildResponse();
}

class Login : public ::testing::TestWithParam<LoginCase> {};

TEST_P(Login, EndsAsTheServerBehaves) {
  const LoginCase& c = GetParam();
  Script script;
  c.script(script);
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, script)) << server.GetErrorText();

  ServerList servers;
  ServerLink link(servers);
  link.SetLoginTimeLimit(c.loginLimit);
  testing::ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port(), code, cancel, pump, 5)) << code;
  SessionCipher cipher;
  ASSERT_TRUE(cipher.InitializeWithPassphrase(testing::kTestPassphrase));

  std::string response = "untouched";
  const bool verified = link.Login(c.password, response, kTrace, cipher, pump, ServerKeyPins());
  link.Close();
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  const ConnectionRecord record = server.Records().at(0);

  if (c.wantCode == ReturnCode::kSuccess) {
    EXPECT_TRUE(verified) << response;
    EXPECT_EQ(response, "untouched") << "a verified login leaves the response alone";
    EXPECT_FALSE(cipher.ExportedKeyHex().empty()) << "the session key is wrapped for the server";
    EXPECT_TRUE(record.clientAnswerValid) << "the server accepted the client's answer";
    EXPECT_EQ(record.password, c.password);
  } else {
    EXPECT_FALSE(verified);
    EXPECT_EQ(response, c.wantCode == kRefused ? c.wantText : CodeDocument(c.wantCode, c.wantText));
  }
}

const std::string kRefusal = "<RStream><CmdResponse><TextResponse>Bad Login</TextResponse>"
                             "</CmdResponse></RStream>";

INSTANTIATE_TEST_SUITE_P(
    ServerLink, Login,
    ::testing::Values(
        LoginCase{"WithServerChallenge", [](Script&) {}, kPassword, ReturnCode::kSuccess, ""},
        LoginCase{"WithoutServerChallenge", [](Script& s) { s.sendChallenge = false; },
                  kPassword, ReturnCode::kSuccess, ""},
        LoginCase{"EmptyPassword", [](Script&) {}, "", ReturnCode::kSuccess, ""},
        LoginCase{"GreetingSplitWithTextAfterItsEtx",
                  [](Script& s) {
                    // The split makes the client join pieces into one message, and the trailer
                    // makes it drop what follows that message's end; this row needs both at once.
                    s.splitSize = 16;
                    // Kept, this RS would spoil the answer in the next message.
                    s.greetingTrailer = "\x1e" "noise";
                  },
                  kPassword, ReturnCode::kSuccess, ""},
        LoginCase{"LowerCaseKeywords",
                  [](Script& s) {
                    s.greetingKeyword = "you are connected";
                    s.verifiedKeyword = "login verified";
                  },
                  kPassword, ReturnCode::kSuccess, ""},
        LoginCase{"LowerCaseHexAnswer", [](Script& s) { s.answer = Script::Answer::kLowerCase; },
                  kPassword, ReturnCode::kSuccess, ""},
        LoginCase{"RefusalDocumentInItsOwnCase",
                  [](Script& s) {
                    s.afterLogin = Script::AfterLogin::kRefuse;
                    s.refusalKeyword = "Login failed";
                    s.refusalDocument = kRefusal;
                  },
                  kPassword, kRefused, kRefusal},
        LoginCase{"RefusalOfTwoCharacters",
                  [](Script& s) {
                    s.afterLogin = Script::AfterLogin::kRefuse;
                    s.refusalDocument = "Ok";
                  },
                  kPassword, kRefused, "Ok"},
        LoginCase{"RefusalOfOneCharacter",
                  [](Script& s) {
                    s.afterLogin = Script::AfterLogin::kRefuse;
                    s.refusalDocument = "x";
                  },
                  kPassword, ReturnCode::kBadPacket, ""},
        LoginCase{"RefusedForAWrongPassword",
                  [](Script& s) {
                    s.checkPassword = true;
                    // Differs from kPassword, so the server's own check refuses the login. The row
                    // scripts no document, hence the default one is expected.
                    s.expectedPassword = "other";
                  },
                  kPassword, kRefused, kDefaultRefusalDocument},
        LoginCase{"VerifiedBeforeAnyGreeting",
                  [](Script& s) { s.verifiedBeforeGreeting = true; }, kPassword,
                  ReturnCode::kBadPacket, ""},
        LoginCase{"WrongAnswer", [](Script& s) { s.answer = Script::Answer::kWrong; },
                  kPassword, ReturnCode::kBadPacket, ""},
        LoginCase{"VerifiedWithoutAnswer",
                  [](Script& s) { s.answer = Script::Answer::kMissing; }, kPassword,
                  ReturnCode::kBadPacket, ""},
        LoginCase{"MissingPublicKey", [](Script& s) { s.sendPublicKey = false; }, kPassword,
                  ReturnCode::kBadPacket, ""},
        LoginCase{"ServerClosesDuringLogin",
                  [](Script& s) { s.afterLogin = Script::AfterLogin::kClose; }, kPassword,
                  ReturnCode::kConnectionLost, ""},
        LoginCase{"ServerSilentAfterGreeting",
                  [](Script& s) { s.afterLogin = Script::AfterLogin::kSilent; }, kPassword,
                  ReturnCode::kResponseTimeout, "", kShortLoginLimit},
        LoginCase{"ServerNeverGreets", [](Script& s) { s.silent = true; }, kPassword,
                  ReturnCode::kResponseTimeout, "", kShortLoginLimit},
        // Given the product's 30 s, a greeting that never ends must be cut by its size.
        LoginCase{"GreetingThatNeverEnds",
                  [](Script& s) { s.endless = Script::Endless::kGreeting; }, kPassword,
                  ReturnCode::kConnectionLost, OverlongMessageText(kMaxLoginMessageBytes),
                  30000}),
    [](const ::testing::TestParamInfo<LoginCase>& test) { return test.param.name; });

std::string FingerprintOf(const std::string& keyHex) {
  const std::vector<BYTE> blob = testing::FromHex(keyHex);
  std::string fingerprint;
  EXPECT_TRUE(Sha256Hex(blob.data(), blob.size(), fingerprint));
  return fingerprint;
}

// What the report of one login says, one server behaviour (and set of pins) a row.
struct ReportCase {
  const char* name;
  std::function<void(Script&)> script;
  bool pinnedToAnother;
  LoginReport want;  // its keyFingerprint is not looked at: a key read must be the server's own
  DWORD loginLimit = 10000;
  friend std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.name; }
};

LoginReport Report(bool greeted, bool keyRead, DWORD bits, bool keyRefused, bool loginSent,
                   LoginReport::Proof proof, bool refused) {
  LoginReport report;
  report.greeted = greeted;
  report.keyRead = keyRead;
  report.keyBits = bits;
  report.keyRefused = keyRefused;
  report.loginSent = loginSent;
  report.proof = proof;
  report.refused = refused;
  return report;
}

class LoginReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(LoginReports, SayHowFarTheLoginGot) {
  const ReportCase& c = GetParam();
  Script script;
  c.script(script);
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, script)) << server.GetErrorText();
  ServerList servers;
  ServerLink link(servers);
  link.SetLoginTimeLimit(c.loginLimit);
  testing::ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port(), code, cancel, pump, 5)) << code;
  SessionCipher cipher;
  ASSERT_TRUE(cipher.InitializeWithPassphrase(testing::kTestPassphrase));
  const ServerKeyPins pins =
      c.pinnedToAnother ? ServerKeyPins({std::string(64, 'A')}) : ServerKeyPins();

  LoginReport report;
  std::string response;
  link.Login(kPassword, response, kTrace, cipher, pump, pins, &report);
  link.Close();
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  const LoginReport& want = c.want;
  EXPECT_EQ(report.greeted, want.greeted);
  EXPECT_EQ(report.keyRead, want.keyRead);
  EXPECT_EQ(report.keyBits, want.keyBits);
  EXPECT_EQ(report.keyFingerprint,
            want.keyRead ? FingerprintOf(server.PublicKeyHex()) : std::string());
  EXPECT_EQ(report.keyRefused, want.keyRefused);
  EXPECT_EQ(report.loginSent, want.loginSent);
  EXPECT_EQ(server.Records().at(0).loginReceived, want.loginSent) << "the server's side of it";
  EXPECT_EQ(static_cast<int>(report.proof), static_cast<int>(want.proof));
  EXPECT_EQ(report.refused, want.refused);
}

using Proof = LoginReport::Proof;

INSTANTIATE_TEST_SUITE_P(
    ServerLink, LoginReports,
    ::testing::Values(
        ReportCase{"Verified", [](Script&) {}, false,
                   Report(true, true, 1024, false, true, Proof::kProven, false)},
        ReportCase{"VerifiedWithALargerKey", [](Script& s) { s.keyBits = 2048; }, false,
                   Report(true, true, 2048, false, true, Proof::kProven, false)},
        ReportCase{"WrongAnswer", [](Script& s) { s.answer = Script::Answer::kWrong; }, false,
                   Report(true, true, 1024, false, true, Proof::kWrong, false)},
        ReportCase{"Refused", [](Script& s) { s.afterLogin = Script::AfterLogin::kRefuse; },
                   false, Report(true, true, 1024, false, true, Proof::kNone, true)},
        ReportCase{"NoKey", [](Script& s) { s.sendPublicKey = false; }, false,
                   Report(true, false, 0, false, false, Proof::kNone, false)},
        ReportCase{"NotAnRsaKey", [](Script& s) { s.publicKeyHex = std::string(296, '0'); },
                   false, Report(true, false, 0, false, false, Proof::kNone, false)},
        ReportCase{"NoGreeting", [](Script& s) { s.silent = true; }, false,
                   Report(false, false, 0, false, false, Proof::kNone, false), kShortLoginLimit},
        ReportCase{"KeyNotPinned", [](Script&) {}, true,
                   Report(true, true, 1024, true, false, Proof::kNone, false)}),
    [](const ::testing::TestParamInfo<ReportCase>& test) { return test.param.name; });

// The key alone: the greeting is read and nothing at all goes back.
TEST(ServerLink, ReadServerKeySendsNothing) {
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, Script{})) << server.GetErrorText();
  ServerList servers;
  ServerLink link(servers);
  testing::ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port(), code, cancel, pump, 5)) << code;
  LoginReport report;
  std::string response = "untouched";
  EXPECT_TRUE(link.ReadServerKey(response, pump, report)) << response;
  EXPECT_EQ(response, "untouched");
  EXPECT_TRUE(report.keyRead);
  EXPECT_EQ(report.keyBits, 1024u);
  EXPECT_EQ(report.keyFingerprint, FingerprintOf(server.PublicKeyHex()));
  EXPECT_FALSE(report.loginSent);
  link.Close();
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  EXPECT_EQ(server.Records().at(0).outcome, "no login");
}

// A server whose key the pins do not take has no word in the response: whatever document it
// sends, before its greeting or inside it, the login ends with 3054 and the document stays here.
struct UnpinnedDocumentCase {
  const char* name;
  std::function<void(Script&, const std::string& document)> script;
  friend std::ostream& operator<<(std::ostream& os, const UnpinnedDocumentCase& c) {
    return os << c.name;
  }
};

class UnpinnedServerDocument : public ::testing::TestWithParam<UnpinnedDocumentCase> {};

TEST_P(UnpinnedServerDocument, NeverBecomesTheResponse) {
  // What an impostor would like the till to take as the server's word.
  const std::string document =
      "<TStream><CmdResponse><CmdStatus>Approved</CmdStatus><TextResponse>Login Failed "
      "IMPOSTOR-WORD</TextResponse></CmdResponse></TStream>";
  Script script;
  GetParam().script(script, document);
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, script)) << server.GetErrorText();
  ServerList servers;
  ServerLink link(servers);
  testing::ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  ASSERT_TRUE(link.Connect("127.0.0.1", server.Port(), code, cancel, pump, 5)) << code;
  SessionCipher cipher;
  ASSERT_TRUE(cipher.InitializeWithPassphrase(testing::kTestPassphrase));
  const ServerKeyPins pins({std::string(64, 'A')});

  std::string response;
  EXPECT_FALSE(link.Login(kPassword, response, kTrace, cipher, pump, pins));
  link.Close();
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  EXPECT_EQ(response.find("IMPOSTOR-WORD"), std::string::npos) << response;
  EXPECT_NE(response.find("<VornReturnCode>003054</VornReturnCode>"), std::string::npos)
      << response;
  EXPECT_FALSE(server.Records().at(0).loginReceived);
}

INSTANTIATE_TEST_SUITE_P(
    ServerLink, UnpinnedServerDocument,
    ::testing::Values(
        UnpinnedDocumentCase{"RefusalBeforeTheGreeting",
                             [](Script& s, const std::string& document) {
                               s.greetingPrefix =
                                   std::string("Login Failed") + kStx + document + kEtx;
                             }},
        UnpinnedDocumentCase{"RefusalWordInTheGreeting",
                             [](Script& s, const std::string& document) {
                               s.greetingKeyword =
                                   std::string("CONNECTED FAILED") + kStx + document;
                             }}),
    [](const ::testing::TestParamInfo<UnpinnedDocumentCase>& test) { return test.param.name; });

TEST(ServerLink, LoginOnADeadLinkGives3007) {
  ServerList servers;
  ServerLink link(servers);
  SessionCipher cipher;
  ASSERT_TRUE(cipher.InitializeWithPassphrase(testing::kTestPassphrase));
  std::string response;
  testing::ScriptedPump pump;
  EXPECT_FALSE(link.Login(kPassword, response, kTrace, cipher, pump, ServerKeyPins()));
  EXPECT_EQ(response, CodeDocument(ReturnCode::kConnectionLost));
}

// GetServerList hands out the caller's own list: one address here plus one added through the link
// makes two in servers, where a private copy would leave one.
TEST(ServerLink, KeepsTheControlsServerList) {
  ServerList servers = {"10.0.0.1"};
  ServerLink link(servers);
  link.GetServerList().push_back("10.0.0.2");
  EXPECT_EQ(servers.size(), 2u);
}

}  // namespace
}  // namespace quillet
