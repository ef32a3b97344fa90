// Tests of the exchange driver against simulated servers on the loopback network: every ending
// with its code, the server list's order after failures, aborts while waiting, the threaded form,
// the pinned server keys.
#include "exchange/exchange_driver.h"

#include <objbase.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/cmd_response_record.h"
#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/scripted_pump.h"
#include "tests/support/hex_text.h"
#include "tests/support/machine_passphrase.h"
#include "tests/support/return_code_print.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using Script = PayServerScript;
using testing::ScriptedPump;

constexpr char kTrace[] = "lane 4 <&>";
constexpr char kPassword[] = "Secret Pw";
constexpr char kPurchase[] =
    "<TStream><Transaction><MerchantID>700000</MerchantID><Amount>12.50</Amount>"
    "</Transaction></TStream>";
constexpr char kPurchaseFlat[] = "TStream=Transaction\x1cMerchantID=700000\x1c" "Amount=12.50\x1c";

std::string CodeDocument(ReturnCode code, const std::string& text = "") {
  CmdResponseRecord record(kTrace);
  record.SetReturnCode(code, text);
  return record.BuildResponse();
}

// The request with the given overrides put in front of its other fields.
std::string Request(const std::string& overrides) {
  return "<TStream><Transaction>" + overrides +
         "<MerchantID>700000</MerchantID><Amount>12.50</Amount></Transaction></TStream>";
}

std::string PortOverride(unsigned short port) {
  return "<IpPort>" + std::to_string(port) + "</IpPort>";
}

// The control's state for one exchange, as the control would hold it.
struct Control {
  RequestInspector inspector;
  ServerList servers;
  CancelFlag cancel{false};
  std::string trace = kTrace;
  ScriptedPump dialog;
  ScriptedPump plain;
  ExchangeLimits limits;

  explicit Control(const std::string& request, ServerList list = {}) : servers(std::move(list)) {
    inspector.Reset();
    inspector.xmlCommand = request;
    inspector.clientServerPassword = kPassword;
  }

  ExchangeState State() {
    return ExchangeState{inspector, servers, cancel, trace, /*connectTimeout=*/5,
                         /*responseTimeout=*/60, limits};
  }
  std::string Run(short processControl = 1) {
    ExchangeState state = State();
    return RunExchange(state, processControl, kPassword, dialog, plain);
  }
};

// The threaded form on a thread of its own that has initialised COM; what it posted.
std::vector<std::string> RunOnWorker(Control& control) {
  std::vector<std::string> posted;
  std::thread worker([&] {
    CoInitialize(nullptr);
    ExchangeState state = control.State();
    RunExchangeThreaded(state, control.plain, [&](std::string doc) { posted.push_back(doc); });
    CoUninitialize();
  });
  worker.join();
  return posted;
}

// Every test runs with the test passphrase as the machine's setting, and puts back what was there.
class ExchangeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<testing::SavedPassphraseSetting>();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(testing::kTestPassphrase));
  }
  void TearDown() override { saved_.reset(); }

  // A server on address whose script the case shapes; port 0 lets the system choose.
  static std::unique_ptr<PayServer> Serve(const char* address, Script script = {},
                                          unsigned short port = 0) {
    script.address = address;
    auto server = std::make_unique<PayServer>();
    EXPECT_TRUE(server->Start(testing::kTestPassphrase, script, port)) << server->GetErrorText();
    return server;
  }

 private:
  std::unique_ptr<testing::SavedPassphraseSetting> saved_;
};

TEST_F(ExchangeDriver, ApprovedPurchaseComesBackDecipheredAndTheServerGotTheRequest) {
  auto server = Serve("127.0.0.1");
  Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
  EXPECT_EQ(control.Run(), kDefaultReplyDocument);
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  const ConnectionRecord record = server->Records().at(0);
  EXPECT_EQ(record.password, kPassword);
  EXPECT_EQ(record.traceText, kTrace);
  EXPECT_EQ(record.flatRequest, kPurchaseFlat) << "the overrides are not sent";
  EXPECT_EQ(record.aborts, 0);
  EXPECT_EQ(control.servers, ServerList{"127.0.0.1"});
}

// One server behaviour or control state per row, and the response it must end with.
struct EndingCase {
  const char* name;
  std::function<void(Script&)> script;
  std::string wantResponse;
  DWORD responseLimit = 0;
  friend std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }
};

class ExchangeEnding : public ExchangeDriver, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ExchangeEnding, GivesItsResponse) {
  const EndingCase& c = GetParam();
  Script script;
  c.script(script);
  auto server = Serve("127.0.0.1", script);
  Control control(Request("<IpAddress>127.0.0.1</IpAddress>" + PortOverride(server->Port())));
  control.limits.responseMilliseconds = c.responseLimit;
  EXPECT_EQ(control.Run(), c.wantResponse);
}

const std::string kRefusal = "<RStream><CmdResponse><TextResponse>Bad Login</TextResponse>"
                             "</CmdResponse></RStream>";
const std::string kOwnReply = "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                              "</CmdResponse></RStream>";

INSTANTIATE_TEST_SUITE_P(
    Server, ExchangeEnding,
    ::testing::Values(
        EndingCase{"LoginRefusalIsTheServersDocument",
                   [](Script& s) {
                     s.afterLogin = Script::AfterLogin::kRefuse;
                     s.refusalDocument = kRefusal;
                   },
                   kRefusal},
        EndingCase{"ClosedBeforeReplying", [](Script& s) { s.reply = Script::Reply::kClose; },
                   CodeDocument(ReturnCode::kConnectionLost)},
        EndingCase{"NoReplyWithinTheLimit", [](Script& s) { s.reply = Script::Reply::kNone; },
                   CodeDocument(ReturnCode::kResponseTimeout), 300},
        EndingCase{"ReplyThenCloseIsStillTheReply",
                   [](Script& s) {
                     s.replyDocument = kOwnReply;
                     s.closeAfterReply = true;
                   },
                   kOwnReply},
        EndingCase{"ProgressMessagesAreSkipped",
                   [](Script& s) {
                     s.progress = {"Queued", "Login Verified"};
                     s.replyDocument = kOwnReply;
                   },
                   kOwnReply},
        EndingCase{"PlainReply",
                   [](Script& s) {
                     s.reply = Script::Reply::kPlain;
                     s.replyDocument = kOwnReply;
                   },
                   kOwnReply}),
    [](const ::testing::TestParamInfo<EndingCase>& test) { return test.param.name; });

TEST_F(ExchangeDriver, RequestThatDoesNotParseGives3050WithTheInspectorsText) {
  Control control("<TStream><Transaction>", {"127.0.0.1"});
  RequestInspector same;
  same.xmlCommand = control.inspector.xmlCommand;
  ASSERT_FALSE(same.Inspect());
  EXPECT_EQ(control.Run(), CodeDocument(ReturnCode::kRequestInvalid, same.GetErrorText()));
  EXPECT_EQ(control.dialog.passes, 0) << "nothing was waited for";
}

TEST_F(ExchangeDriver, PortOutsideTheRangeIsRefusedNotWrapped) {
  for (const char* port : {"70000", "-1", "65536"}) {
    Control control(Request(std::string("<IpPort>") + port + "</IpPort>"), {"127.0.0.1"});
    const std::string want = std::string("IpPort ") + std::to_string(std::stoi(port)) +
                             " is not a port (1-65535).";
    EXPECT_EQ(control.Run(), CodeDocument(ReturnCode::kRequestInvalid, want)) << port;
  }
}

TEST_F(ExchangeDriver, MissingPassphraseGives3012WithTheCiphersText) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
  Control control(Request(""), {"127.0.0.1"});
  EXPECT_EQ(control.Run(),
            CodeDocument(ReturnCode::kCryptoFailed, "SharedPassphrase not configured."));
}

TEST_F(ExchangeDriver, RefusedOverrideGives3051AndLeavesTheListAlone) {
  testing::LoopbackPeer refusing(testing::PeerMode::kRefusing);
  auto listed = Serve("127.0.0.2");
  Control control(Request("<IpAddress>127.0.0.1</IpAddress>" + PortOverride(refusing.Port())),
                  {"127.0.0.2", "127.0.0.3"});
  EXPECT_EQ(control.Run(), CodeDocument(ReturnCode::kNoServer));
  EXPECT_EQ(control.servers, (ServerList{"127.0.0.2", "127.0.0.3"}));
  EXPECT_FALSE(listed->WaitForConnections(1, 200)) << "the list is not tried";
}

TEST_F(ExchangeDriver, EmptyListGives3051WithoutAnyAttempt) {
  Control control(Request(""));
  EXPECT_EQ(control.Run(), CodeDocument(ReturnCode::kNoServer));
  EXPECT_EQ(control.dialog.passes, 0) << "no connection was waited for";
}

TEST_F(ExchangeDriver, CancelDuringTheFirstConnectGives3011AndTriesNoOtherServer) {
  testing::LoopbackPeer hanging(testing::PeerMode::kHanging);
  auto second = Serve("127.0.0.2", {}, hanging.Port());
  Control control(Request(PortOverride(hanging.Port())), {"127.0.0.1", "127.0.0.2"});
  control.cancel = true;
  EXPECT_EQ(control.Run(), CodeDocument(ReturnCode::kCancelled));
  EXPECT_FALSE(control.cancel) << "the cancel was acted on";
  EXPECT_EQ(control.servers, (ServerList{"127.0.0.1", "127.0.0.2"}));
  EXPECT_FALSE(second->WaitForConnections(1, 200)) << "the second server is not tried";
}

// Three servers on one port at 127.0.0.1, .2 and .3, each answering or refusing.
struct OrderCase {
  const char* name;
  bool answers[3];
  ServerList wantList;
  bool wantApproved;
  friend std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }
};

class ServerOrder : public ExchangeDriver, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ServerOrder, AfterTheExchange) {
  const OrderCase& c = GetParam();
  const char* addresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  // The first server fixes the port; a refusing one is bound there but does not listen.
  std::vector<std::unique_ptr<PayServer>> servers;
  unsigned short port = 0;
  for (int i = 0; i < 3; ++i) {
    Script script;
    script.refuseConnections = !c.answers[i];
    servers.push_back(Serve(addresses[i], script, port));
    port = servers.back()->Port();
  }
  Control control(Request(PortOverride(port)), {addresses[0], addresses[1], addresses[2]});
  const std::string response = control.Run();
  if (c.wantApproved) {
    EXPECT_EQ(response, kDefaultReplyDocument);
  } else {
    EXPECT_EQ(response, CodeDocument(ReturnCode::kNoServer));
  }
  EXPECT_EQ(control.servers, c.wantList);
}

INSTANTIATE_TEST_SUITE_P(
    ExchangeDriver, ServerOrder,
    ::testing::Values(
        OrderCase{"FirstRefusesSecondAnswers", {false, true, true},
                  {"127.0.0.2", "127.0.0.1", "127.0.0.3"}, true},
        OrderCase{"TwoRefuseThirdAnswers", {false, false, true},
                  {"127.0.0.3", "127.0.0.1", "127.0.0.2"}, true},
        OrderCase{"FirstAnswers", {true, false, true}, {"127.0.0.1", "127.0.0.2", "127.0.0.3"},
                  true},
        OrderCase{"AllRefuse", {false, false, false}, {"127.0.0.1", "127.0.0.2", "127.0.0.3"},
                  false}),
    [](const ::testing::TestParamInfo<OrderCase>& test) { return test.param.name; });

// Without an IpPort, or with 0, every server is tried on 9000.
TEST_F(ExchangeDriver, NoPortMeans9000ForEveryServer) {
  auto server = Serve("127.0.0.6", {}, kDefaultServerPort);
  for (const std::string overrides : {"", "<IpPort>0</IpPort>"}) {
    Control control(Request(overrides), {"127.0.0.5", "127.0.0.6"});
    EXPECT_EQ(control.Run(), kDefaultReplyDocument) << overrides;
    EXPECT_EQ(control.servers, (ServerList{"127.0.0.6", "127.0.0.5"})) << overrides;
  }
}

// The host cancels twice while the reply is awaited: one abort each, the wait goes on, and the
// server's answer to the second abort is the response.
TEST_F(ExchangeDriver, EachCancelWhileWaitingSendsOneAbort) {
  Script script;
  script.replyAfterAborts = 2;
  script.replyDocument = kOwnReply;
  auto server = Serve("127.0.0.1", script);
  Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
  // Count only the passes of the reply wait, which come after the login's.
  int waitPasses = 0;
  control.dialog.onPass = [&](int) {
    if (control.plain.passes == 0) return;
    ++waitPasses;
    if (waitPasses == 20 || waitPasses == 60) control.cancel = true;
  };
  EXPECT_EQ(control.Run(), kOwnReply);
  EXPECT_FALSE(control.cancel);
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).aborts, 2);
}

// The dialog's Cancel reaches the server the same way as the host's.
TEST_F(ExchangeDriver, DialogCancelWhileWaitingSendsAnAbort) {
  Script script;
  script.replyAfterAborts = 1;
  script.replyDocument = kOwnReply;
  auto server = Serve("127.0.0.1", script);
  Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
  ScriptedPump dialog(true);
  dialog.onPass = [&](int pass) {
    if (control.plain.passes > 0 && dialog.pressAtPass == 0) dialog.pressAtPass = pass + 10;
  };
  ExchangeState state = control.State();
  EXPECT_EQ(RunExchange(state, 0, kPassword, dialog, control.plain), kOwnReply);
  EXPECT_EQ(dialog.shows, 1) << "ProcessControl 0 shows the dialog";
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).aborts, 1);
}

TEST_F(ExchangeDriver, OnlyProcessControlZeroShowsTheDialogButEveryModePumps) {
  Script script;
  script.replyDelay = 100;
  auto server = Serve("127.0.0.1", script);
  for (short mode : {0, 1, 5, -3}) {
    Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
    // The dialog's passes after the login are the reply wait's.
    int waitPasses = 0;
    control.dialog.onPass = [&](int) { waitPasses += control.plain.passes > 0 ? 1 : 0; };
    EXPECT_EQ(control.Run(mode), kDefaultReplyDocument) << mode;
    EXPECT_EQ(control.dialog.shows, mode == 0 ? 1 : 0) << mode;
    EXPECT_GT(waitPasses, 0) << "the reply wait pumps through the dialog, mode " << mode;
  }
}

// The reply wait's outcome order: a connection lost is 3007 even past the limit, and the limit is
// 3010 even for a reply that completed in the same pass. The first pass of the wait takes long
// enough for both to be true at once.
TEST_F(ExchangeDriver, LostBeforeTooLateAndTooLateBeforeTheReply) {
  const struct {
    const char* name;
    Script::Reply reply;
    ReturnCode want;
  } cases[] = {
      {"ClosedAndPastTheLimit", Script::Reply::kClose, ReturnCode::kConnectionLost},
      {"RepliedButPastTheLimit", Script::Reply::kEnciphered, ReturnCode::kResponseTimeout},
  };
  for (const auto& c : cases) {
    Script script;
    script.reply = c.reply;
    auto server = Serve("127.0.0.1", script);
    Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
    control.limits.responseMilliseconds = 20;
    bool slept = false;
    control.dialog.onPass = [&](int) {
      if (control.plain.passes == 0 || slept) return;
      slept = true;
      Sleep(200);  // the server's close or reply arrives meanwhile, and the limit passes
    };
    EXPECT_EQ(control.Run(), CodeDocument(c.want)) << c.name;
  }
}

// The worker form, on a thread of its own that has initialised COM: the password comes from the
// inspector, nothing is pumped while the reply is awaited, and the result is posted once.
TEST_F(ExchangeDriver, ThreadedFormPostsItsResponseOnce) {
  Script script;
  script.replyDelay = 100;
  auto server = Serve("127.0.0.1", script);
  Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
  control.inspector.clientServerPassword = "Worker Pw";
  // Connect and the login drain the worker's queue; once the request is out nothing is pumped.
  bool pumpedAfterTheRequest = false;
  control.plain.onPass = [&](int) { pumpedAfterTheRequest |= server->RequestsReceived() > 0; };
  EXPECT_EQ(RunOnWorker(control), std::vector<std::string>{kDefaultReplyDocument});
  EXPECT_GT(control.plain.passes, 0);
  EXPECT_FALSE(pumpedAfterTheRequest) << "the threaded reply wait pumps nothing";
  EXPECT_EQ(control.dialog.passes, 0) << "the dialog belongs to the control's thread";
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).password, "Worker Pw");
}

// Nobody will hear the response: the exchange stops before the request goes out.
TEST_F(ExchangeDriver, AbandonedExchangeSendsNoRequest) {
  auto server = Serve("127.0.0.1");
  Control control(Request(PortOverride(server->Port())), {"127.0.0.1"});
  SharedFlag abandoned{false};
  control.plain.onPass = [&](int) { abandoned = true; };  // during the login
  ExchangeState state = control.State();
  state.abandoned = &abandoned;
  EXPECT_EQ(RunExchange(state, 1, kPassword, control.dialog, control.plain),
            CodeDocument(ReturnCode::kCancelled));
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_FALSE(server->Records().at(0).requestReceived);
}

TEST_F(ExchangeDriver, ThreadedFailureIsPostedToo) {
  Control control(Request(""));
  EXPECT_EQ(RunOnWorker(control), std::vector<std::string>{CodeDocument(ReturnCode::kNoServer)});
}

// The SHA-256 fingerprint of a server's key, as the pins name it.
std::string FingerprintOf(const PayServer& server) {
  const std::vector<BYTE> blob = testing::FromHex(server.PublicKeyHex());
  std::string fingerprint;
  EXPECT_TRUE(Sha256Hex(blob.data(), blob.size(), fingerprint));
  return fingerprint;
}

// Two servers, each with a key of its own, and the machine's PinnedServerKeys as the row writes
// it (nullopt: no value), from the fingerprints of the first and the second server's key.
struct PinCase {
  const char* name;
  std::function<std::optional<testing::RawPassphraseSetting>(const std::string& first,
                                                             const std::string& second)>
      setting;
  int server;       // which of the two the purchase goes to: 0 or 1
  bool approved;    // otherwise 3054, and no login reached the server
  bool unreadable;  // the refusal names the setting as unreadable
  friend std::ostream& operator<<(std::ostream& os, const PinCase& c) { return os << c.name; }
};

// The fixture's saved setting keeps the machine's pins too, and starts each case unpinned.
class ExchangePins : public ExchangeDriver, public ::testing::WithParamInterface<PinCase> {};

TEST_P(ExchangePins, TakeOnlyTheKeysThePinsName) {
  const PinCase& c = GetParam();
  std::unique_ptr<PayServer> servers[] = {Serve("127.0.0.1"), Serve("127.0.0.1")};
  const std::string fingerprints[] = {FingerprintOf(*servers[0]), FingerprintOf(*servers[1])};
  ASSERT_NE(fingerprints[0], fingerprints[1]) << "each server has a key of its own";
  if (auto setting = c.setting(fingerprints[0], fingerprints[1])) {
    ASSERT_TRUE(testing::WriteRawSetting(kPinnedServerKeysValue, setting->type, setting->bytes));
  }

  PayServer& server = *servers[c.server];
  Control control(Request(PortOverride(server.Port())), {"127.0.0.1"});
  const std::string response = control.Run();
  ASSERT_TRUE(server.WaitForConnections(1, 10000));
  const ConnectionRecord record = server.Records().at(0);
  if (c.approved) {
    EXPECT_EQ(response, kDefaultReplyDocument);
    EXPECT_EQ(record.password, kPassword);
    return;
  }
  const std::string text = std::string("Server Key Not Pinned: ") +
                           (c.unreadable ? "the PinnedServerKeys setting is unreadable; " : "") +
                           "SHA-256 " + GroupFingerprint(fingerprints[c.server]);
  EXPECT_EQ(response, CodeDocument(ReturnCode::kBadPacket, text));
  EXPECT_FALSE(record.loginReceived) << "nothing of the login went out: " << record.outcome;
  EXPECT_TRUE(record.password.empty());
  EXPECT_FALSE(record.requestReceived);
}

std::optional<testing::RawPassphraseSetting> Lines(std::vector<std::string> lines) {
  return testing::RawPassphraseSetting{REG_MULTI_SZ, testing::MultiStringBytes(lines)};
}

INSTANTIATE_TEST_SUITE_P(
    ExchangeDriver, ExchangePins,
    ::testing::Values(
        PinCase{"NothingPinnedTakesAnyKey",
                [](const std::string&, const std::string&) { return std::nullopt; }, 1, true,
                false},
        PinCase{"PinnedKeyIsTaken",
                [](const std::string& first, const std::string&) { return Lines({first}); }, 0,
                true, false},
        PinCase{"PinnedKeyInItsGroupedFormIsTaken",
                [](const std::string& first, const std::string&) {
                  return Lines({GroupFingerprint(first)});
                },
                0, true, false},
        PinCase{"AnotherKeyIsRefused",
                [](const std::string& first, const std::string&) { return Lines({first}); }, 1,
                false, false},
        PinCase{"TwoPinsTakeTheFirst",
                [](const std::string& first, const std::string& second) {
                  return Lines({first, second});
                },
                0, true, false},
        PinCase{"TwoPinsTakeTheSecond",
                [](const std::string& first, const std::string& second) {
                  return Lines({first, second});
                },
                1, true, false},
        PinCase{"OneLineMalformedRefusesEveryKey",
                [](const std::string& first, const std::string&) {
                  return Lines({first, first.substr(1)});
                },
                0, false, true},
        PinCase{"EmptyListRefusesEveryKey",
                [](const std::string&, const std::string&) { return Lines({}); }, 0, false,
                true},
        PinCase{"NotAListRefusesEveryKey",
                [](const std::string& first, const std::string&) {
                  return testing::RawPassphraseSetting{REG_SZ, std::vector<BYTE>(first.begin(),
                                                                                 first.end())};
                },
                0, false, true}),
    [](const ::testing::TestParamInfo<PinCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quillet
