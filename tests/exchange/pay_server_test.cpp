// Tests of the simulated payment server: its key, its request phase, and the standalone program.
#include "tools/payserver/pay_server.h"

#include <functional>
#include <regex>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/exchange/loopback.h"
#include "tests/exchange/server_process.h"
#include "tests/exchange/test_transaction.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/hex_text.h"
#include "tests/support/return_code_print.h"
#include "tools/payserver/server_exchange_key.h"
#include "tools/payserver/server_messages.h"

namespace quillet {
namespace {

using Script = PayServerScript;

constexpr char kTrace[] = "T-42";
// The request the transactions below send. It holds three pairs, which is why the program's log is
// expected to say "request of 3 pairs".
const std::string kFlat = testing::FromHexText(cipher_vectors::kRequestPlain);

TEST(ServerExchangeKey, UnwrapsAKnownSessionKey) {
  std::string privateBlob, wantKey, key;
  ASSERT_TRUE(HexToBytes(cipher_vectors::kServerPrivateKeyBlob, privateBlob));
  ASSERT_TRUE(HexToBytes(cipher_vectors::kSessionKey, wantKey));
  ServerExchangeKey serverKey;
  ASSERT_TRUE(serverKey.ImportPrivateKeyBlob(privateBlob));
  EXPECT_EQ(serverKey.PublicKeyBlobHex(), cipher_vectors::kServerPublicKeyBlob);
  ASSERT_TRUE(serverKey.UnwrapSessionKey(cipher_vectors::kSessionSimpleBlob, key));
  EXPECT_EQ(key, wantKey);

  std::string damaged = cipher_vectors::kSessionSimpleBlob;
  // Swaps one hex digit for another, '0' for '1' or anything else for '0', so the text always
  // changes but stays valid hex of the same length. The failure must then come from the
  // unwrapping, not from reading the hex.
  damaged[40] = damaged[40] == '0' ? '1' : '0';
  EXPECT_FALSE(serverKey.UnwrapSessionKey(damaged, key)) << "a damaged blob does not unwrap";
  EXPECT_FALSE(serverKey.UnwrapSessionKey("0102", key));
}

TEST(ServerMessages, ClientMessagesReadBack) {
  LoginMessage login;
  // The literals are split because a hex escape takes every hex digit after it: "\x1eAB" would be
  // read as one escape. Here \x1e and \x1f enclose the answer, \x11 starts the client's challenge
  // and \x12 the password.
  ASSERT_TRUE(ParseLoginMessage("\x1c\x1e" "AB\x1f\x11" "CD\x12pw", login));
  EXPECT_EQ(login.answer, "AB");
  EXPECT_EQ(login.clientChallenge, "CD");
  EXPECT_EQ(login.password, "pw");
  // The answer may be left out and the password may be empty. The same login object is reused, so
  // the empty results also show that "AB" and "pw" from the first message do not linger.
  ASSERT_TRUE(ParseLoginMessage("\x1c\x11" "CD\x12", login));
  EXPECT_EQ(login.answer, "");
  EXPECT_EQ(login.password, "");
  // In order: nothing at all, no leading \x1c, an answer without its closing \x1f, and a challenge
  // without the \x12 that ends it.
  for (const char* bad : {"", "\x11" "CD\x12", "\x1c\x1e" "AB\x11" "CD\x12", "\x1c\x11" "CD"}) {
    EXPECT_FALSE(ParseLoginMessage(bad, login)) << "malformed login accepted";
  }

  ClientMessage message;
  // The trace text runs up to \x1c, then come the type, the body after \x02 and the key between
  // \x11 and \x12.
  ASSERT_TRUE(ParseClientMessage("T\x1c" "200\x02" "AB\x11" "KEY\x12", message));
  EXPECT_EQ(message.traceText, "T");
  EXPECT_EQ(message.bodyHex, "AB");
  EXPECT_EQ(message.keyHex, "KEY");
  ASSERT_TRUE(ParseClientMessage("T\x1c" "A00\x02" "ABORT REQUEST", message));
  EXPECT_EQ(message.type, "A00");
  // In order: a request without its key, an abort whose text is not "ABORT REQUEST", and a request
  // without the trace text and its \x1c.
  for (const char* bad :
       {"T\x1c" "200\x02" "AB", "T\x1c" "A00\x02" "STOP", "200\x02" "AB\x11K\x12"}) {
    EXPECT_FALSE(ParseClientMessage(bad, message)) << "malformed request accepted";
  }
}

struct RequestCase {
  const char* name;
  // Changes a default script in place, so a case names only what differs; an empty function keeps
  // the defaults.
  std::function<void(Script&)> script;
  int aborts;             // sent by the client right after its request
  bool wantReply;
  std::string wantReplyText;
  // Makes GoogleTest print the case's name in its messages instead of the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const RequestCase& c) {
    return os << c.name;
  }
};

class RequestPhase : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestPhase, ServerDeciphersTheRequestAndRepliesAsScripted) {
  const RequestCase& c = GetParam();
  Script script;
  c.script(script);
  PayServer server;
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, script)) << server.GetErrorText();

  // A reply that never comes is waited for only briefly.
  const testing::TransactionResult result =
      testing::RunTransaction(server.Port(), kFlat, kTrace, c.aborts, c.wantReply ? 10000 : 500);
  ASSERT_TRUE(result.loggedIn) << result.connectCode << " " << result.loginResponse;
  // When no reply is expected, wantReplyText is empty, so the next check also proves that no
  // partial text was handed over.
  EXPECT_EQ(result.replied, c.wantReply);
  EXPECT_EQ(result.reply, c.wantReplyText);

  // The client can return before the server has finished its side, so the record is read only once
  // the server reports the connection done.
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  const ConnectionRecord record = server.Records().at(0);
  EXPECT_TRUE(record.requestDeciphered);
  EXPECT_EQ(record.flatRequest, kFlat) << "the exact flattened bytes";
  EXPECT_EQ(record.traceText, kTrace);
  EXPECT_EQ(record.aborts, c.aborts);
}

// Each case's name becomes part of the test's name, so it may hold only letters and digits.
// RepliesToTheAbort sends the one abort its script waits for; NeverReplies sends two and still
// expects silence.
INSTANTIATE_TEST_SUITE_P(
    PayServer, RequestPhase,
    ::testing::Values(
        RequestCase{"EncipheredReply", [](Script&) {}, 0, true, kDefaultReplyDocument},
        RequestCase{"PlainReply", [](Script& s) { s.reply = Script::Reply::kPlain; }, 0, true,
                    kDefaultReplyDocument},
        RequestCase{"ProgressFirst",
                    [](Script& s) {
                      // Progress goes out ahead of the reply, and the reply must still equal the
                      // document alone, so neither text may be taken for it or mixed into it.
                      s.progress = {"Queued", "Request Login Verified"};
                      s.replyDocument = "<RStream>done</RStream>";
                    },
                    0, true, "<RStream>done</RStream>"},
        RequestCase{"SplitMessages", [](Script& s) { s.splitSize = 5; }, 0, true,
                    kDefaultReplyDocument},
        RequestCase{"ClosesRightAfterTheReply", [](Script& s) { s.closeAfterReply = true; }, 0,
                    true, kDefaultReplyDocument},
        RequestCase{"RepliesToTheAbort", [](Script& s) { s.replyAfterAborts = 1; }, 1, true,
                    kDefaultReplyDocument},
        RequestCase{"NeverReplies", [](Script& s) { s.reply = Script::Reply::kNone; }, 2, false,
                    ""},
        RequestCase{"KeyOf2048Bits", [](Script& s) { s.keyBits = 2048; }, 0, true,
                    kDefaultReplyDocument}),
    [](const ::testing::TestParamInfo<RequestCase>& test) { return test.param.name; });

TEST(PayServer, RefusesConnectionsWhenScriptedTo) {
  Script script;
  script.refuseConnections = true;
  PayServer server;
  // Start succeeds even when refusing is scripted; the refusal shows only on the client's side, as
  // a failed connect.
  ASSERT_TRUE(server.Start(testing::kTestPassphrase, script));
  const testing::TransactionResult result = testing::RunTransaction(server.Port(), kFlat, kTrace);
  EXPECT_EQ(result.connectCode, ReturnCode::kConnectFailed);
}

TEST(PayServer, ConnectionLogShowsNoSecrets) {
  ConnectionRecord record;
  record.number = 3;
  record.peer = "127.0.0.1:5000";
  record.outcome = "verified";
  record.password = "Secret Pw";
  record.requestReceived = record.requestDeciphered = true;
  // Two pairs, each ended by \x1c, give the "2 pairs" below. The whole line is compared exactly,
  // so neither the password nor any value of the request can appear in it.
  record.flatRequest = "Pan=4500123412341234\x1c" "Amount=1.00\x1c";
  record.replied = true;
  EXPECT_EQ(DescribeConnection(record),
            "connection 3 from 127.0.0.1:5000: verified; request of 2 pairs; reply sent");
}

// The standalone program, started as a second process, serves one whole transaction.
TEST(QuilletPayServer, AnswersALoginAndARequestFromAnotherProcess) {
  testing::ServerProcess process;
  ASSERT_TRUE(process.Start("--port 0 --max-connections 1 --passphrase-stdin"));
  // The passphrase goes in through standard input, so this test does not depend on the machine's
  // setting. The CR LF ending checks that such a line is accepted.
  ASSERT_TRUE(process.WriteInput(std::string(testing::kTestPassphrase) + "\r\n"));
  const std::string listening = process.WaitForLine("listening on 127.0.0.1:");
  std::smatch port;
  ASSERT_TRUE(std::regex_search(listening, port, std::regex(":(\\d+)$"))) << process.Output();

  const testing::TransactionResult result = testing::RunTransaction(
      static_cast<unsigned short>(std::stoi(port[1])), kFlat, kTrace);
  EXPECT_TRUE(result.loggedIn) << result.loginResponse;
  EXPECT_EQ(result.reply, kDefaultReplyDocument);

  // With one connection allowed, the program ends after this transaction. Waiting for that first
  // means the output searched below already holds the connection's line.
  EXPECT_EQ(process.WaitForExit(), 0) << process.Output();
  EXPECT_NE(process.Output().find(": verified; request of 3 pairs; reply sent"),
            std::string::npos)
      << process.Output();
  EXPECT_EQ(process.Output().find(testing::kTestPassphrase), std::string::npos);
  EXPECT_EQ(process.Output().find("Secret Pw"), std::string::npos);
}

// The misbehaviours of the program's command line, each on one whole transaction: the login,
// the reply, and the line the server's log gives the connection.
struct ProgramCase {
  const char* name;
  const char* options;
  // Also chooses the text wantReply is compared with: the reply when true, the login response when
  // false.
  bool wantLoggedIn;
  bool wantReplied;
  const char* wantReply;  // the reply document, or the login's refusal when not logged in;
                          // null: not looked at
  const char* wantLog;    // in the connection's line
  // Milliseconds the client waits for the reply. SlowReply sets 200 against a server delay of
  // 3000, so the client gives up first.
  DWORD waitLimit = 10000;
  // A limit on the login's own wait, in milliseconds; SilentAfterTheLogin is the one case that
  // sets it, so as not to sit through the control's 30 s.
  DWORD loginLimit = 0;
  friend std::ostream& operator<<(std::ostream& os, const ProgramCase& c) { return os << c.name; }
};

class ProgramMisbehaviour : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramMisbehaviour, ServesOneTransactionAsItsOptionSays) {
  const ProgramCase& c = GetParam();
  testing::ServerProcess process;
  // The case's options follow the common ones, so the string must keep its trailing space.
  ASSERT_TRUE(process.Start(std::string("--port 0 --max-connections 1 --passphrase-stdin ") +
                            c.options));
  ASSERT_TRUE(process.WriteInput(std::string(testing::kTestPassphrase) + "\r\n"));
  const std::string listening = process.WaitForLine("listening on 127.0.0.1:");
  std::smatch port;
  ASSERT_TRUE(std::regex_search(listening, port, std::regex(":(\\d+)$"))) << process.Output();

  const testing::TransactionResult result =
      testing::RunTransaction(static_cast<unsigned short>(std::stoi(port[1])), kFlat, kTrace, 0,
                              c.waitLimit, "Secret Pw", c.loginLimit);
  EXPECT_EQ(result.loggedIn, c.wantLoggedIn) << result.loginResponse;
  EXPECT_EQ(result.replied, c.wantReplied);
  // A null wantReply skips the comparison, while an empty string demands that the reply be empty.
  if (c.wantReply) {
    EXPECT_EQ(c.wantLoggedIn ? result.reply : result.loginResponse, c.wantReply);
  }

  // Exit code 0 is expected of every case: a scripted misbehaviour is not an error of the program.
  // The wait also lets a delayed reply be sent and logged after the client has left.
  EXPECT_EQ(process.WaitForExit(), 0) << process.Output();
  EXPECT_NE(process.Output().find(c.wantLog), std::string::npos) << process.Output();
}

// Most log texts start at the colon before the outcome, so ": verified; request" cannot match a
// line that says "verified, declined by amount". The two amount cases send the same request: it is
// declined at 1.00 and approved when the option names 2.00.
INSTANTIATE_TEST_SUITE_P(
    QuilletPayServer, ProgramMisbehaviour,
    ::testing::Values(
        ProgramCase{"RefusesTheLogin", "--refuse-login", false, false, kDefaultRefusalDocument,
                    ": refused; no reply"},
        // The login waits briefly: the control's own wait is 30 s.
        ProgramCase{"SilentAfterTheLogin", "--silent-after-login", false, false, nullptr,
                    ": silent after login; no reply", 10000, 400},
        ProgramCase{"ClosesAfterTheRequest", "--close-after-request", true, false, "",
                    ": closed after the request; request of 3 pairs; no reply"},
        // A client that waits less than the delay has no reply; the server sends it all the same.
        ProgramCase{"SlowReply", "--reply-delay 3000", true, false, "", "; reply sent", 200},
        ProgramCase{"SlowReplyWaitedFor", "--reply-delay 300", true, true, kDefaultReplyDocument,
                    ": verified; request of 3 pairs; reply sent"},
        ProgramCase{"DeclinesItsAmount", "--decline-amount 1.00", true, true,
                    kDefaultDeclineDocument, ": verified, declined by amount; request of 3 pairs"},
        ProgramCase{"ApprovesAnotherAmount", "--decline-amount 2.00", true, true,
                    kDefaultReplyDocument, ": verified; request of 3 pairs; reply sent"}),
    [](const ::testing::TestParamInfo<ProgramCase>& test) { return test.param.name; });

TEST(QuilletPayServer, RefusesBadMisbehaviourValues) {
  // A missing value, a word and a negative number for the delay; then a missing value, a second
  // point, a comma and a missing leading digit for the amount.
  for (const char* options : {"--reply-delay", "--reply-delay soon", "--reply-delay -5",
                              "--decline-amount", "--decline-amount 1.0.0",
                              "--decline-amount 12,50", "--decline-amount .50"}) {
    testing::ServerProcess process;
    // Start must succeed even here, since it only launches the process; the rejected option shows
    // as exit code 2.
    ASSERT_TRUE(process.Start(std::string("--port 0 ") + options));
    EXPECT_EQ(process.WaitForExit(), 2) << options << ": " << process.Output();
  }
}

// --silent-after-login stands for a server that takes the login and never answers it: the
// control's own login wait (30 s) runs out and the login ends with 003010, the code the
// simulators' misbehaviour table names. The server must not hang up first, which the control
// would take for a lost connection (003007).
TEST(QuilletPayServer, SilentAfterLoginOutlastsTheControlsLoginWait) {
  testing::ServerProcess process;
  ASSERT_TRUE(process.Start("--port 0 --max-connections 1 --passphrase-stdin --silent-after-login"));
  ASSERT_TRUE(process.WriteInput(std::string(testing::kTestPassphrase) + "\r\n"));
  const std::string listening = process.WaitForLine("listening on 127.0.0.1:");
  std::smatch port;
  ASSERT_TRUE(std::regex_search(listening, port, std::regex(":(\\d+)$"))) << process.Output();

  // No login limit is passed, so the control's own wait decides when the login ends, and this test
  // takes about that long.
  const testing::TransactionResult result = testing::RunTransaction(
      static_cast<unsigned short>(std::stoi(port[1])), kFlat, kTrace, 0, 60000);
  EXPECT_FALSE(result.loggedIn);
  EXPECT_NE(result.loginResponse.find("<VornReturnCode>003010</VornReturnCode>"),
            std::string::npos)
      << result.loginResponse;
}

TEST(QuilletPayServer, RejectsABadPassphraseLine) {
  testing::ServerProcess process;
  ASSERT_TRUE(process.Start("--port 0 --passphrase-stdin"));
  ASSERT_TRUE(process.WriteInput("not a passphrase\n"));
  // An unusable passphrase ends the program with code 2, the same code as a missing setting or a
  // bad option.
  EXPECT_EQ(process.WaitForExit(), 2) << process.Output();
}

}  // namespace
}  // namespace quillet
