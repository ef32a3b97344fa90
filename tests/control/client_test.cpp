// The samples an integrator starts from, run for real: the JScript purchase under cscript and the
// sample POS host's scripted mode, both against the registered module and the simulated server.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "framework/text.h"
#include "security/passphrase_setting.h"
#include "tests/control/module_test_support.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using testing::RunProgram;
using testing::WindowsPath;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::RegisteredModule);

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A purchase of 1.00 for the server on serverPort, run by the sample host with the given steps
// ("--run 1:sync ..."); its exit code, output in output.
DWORD RunSampleHostPurchase(unsigned short serverPort, const std::wstring& steps,
                            std::string* output) {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string request = std::string(folder) + "quillet-client-request.xml";
  std::ofstream(request) << "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>"
                         << serverPort
                         << "</IpPort><MerchantID>700000</MerchantID><Amount>1.00</Amount>"
                            "</Transaction></TStream>";
  const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) + L"\" --request \"" +
                                    ToWide(request) + L"\" " + steps,
                                output);
  DeleteFileA(request.c_str());
  return code;
}

// A Canadian sale of 1.00 for the server on serverPort and the pad on comPort (the tip typed on the
// pad when withTip), run by the sample host as --canadian 1:lane; its exit code, output in output.
DWORD RunSampleHostCanadianSale(unsigned short serverPort, int comPort, bool withTip,
                                std::string* output) {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string request = std::string(folder) + "quillet-client-canadian.xml";
  std::ofstream(request) << "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>"
                         << serverPort << "</IpPort><ComPort>" << comPort
                         << "</ComPort><MerchantID>70123456</MerchantID><TranCode>Sale</TranCode>"
                            "<TranType>Debit</TranType><Amount><Purchase>1.00</Purchase>"
                         << (withTip ? "<Gratuity>Prompt</Gratuity>" : "")
                         << "</Amount><SequenceNo>0010010010</SequenceNo></Transaction></TStream>";
  const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) +
                                    L"\" --canadian-request \"" + ToWide(request) +
                                    L"\" --canadian 1:lane",
                                output);
  DeleteFileA(request.c_str());
  return code;
}

// Every test has the test passphrase as the machine's setting and a server that knows it.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
    ASSERT_TRUE(server_.Start(cipher_vectors::kPassphrase, {})) << server_.GetErrorText();
  }
  void TearDown() override { server_.Stop(); }

  PayServer server_;
};

TEST_F(Client, ScriptPurchaseIsApproved) {
  std::string output;
  const DWORD code = RunProgram(L"cscript.exe //nologo \"" + WindowsPath(QUILLET_SAMPLES_DIR) +
                                    L"\\purchase.js\" 127.0.0.1 " +
                                    std::to_wstring(server_.Port()),
                                &output);
  EXPECT_EQ(code, 0u) << output;
  EXPECT_NE(output.find("<VornReturnCode>000000</VornReturnCode>"), std::string::npos) << output;
  EXPECT_NE(output.find("<UserTraceData>script lane</UserTraceData>"), std::string::npos)
      << output;
  ASSERT_TRUE(server_.WaitForConnections(1, 10000));
  EXPECT_EQ(server_.Records().at(0).password, "demo password");
}

// The host is another process: it creates the control by ProgID, calls it through IDispatch and
// hears the threaded response through its own connection-point sink.
TEST_F(Client, SampleHostRunsASynchronousAndAThreadedPurchase) {
  std::string output;
  const DWORD code =
      RunSampleHostPurchase(server_.Port(), L"--run 1:sync --run 2:threaded", &output);
  EXPECT_EQ(code, 0u) << output;
  EXPECT_NE(output.find("2 of 2 succeeded"), std::string::npos) << output;
  EXPECT_EQ(Count(output, "<VornReturnCode>003014</VornReturnCode>"), 1u) << output;
  EXPECT_EQ(Count(output, "EventResponse after"), 1u) << output;
  EXPECT_NE(output.find("<UserTraceData>threaded</UserTraceData>"), std::string::npos) << output;
}

// The Canadian step: the sample host's Canadian request against the simulated pad and server, its
// receipt printed for the POS.
TEST_F(Client, SampleHostRunsACanadianSale) {
  testing::SerialPair pair(testing::kFirstTestPort);
  ASSERT_TRUE(pair.ok()) << pair.error();
  SimulatedPinPad pad;
  ASSERT_TRUE(pad.Start(pair.padPort())) << pad.GetErrorText();
  std::string output;
  const DWORD code = RunSampleHostCanadianSale(server_.Port(), pair.hostPort(), true, &output);
  EXPECT_EQ(code, 0u) << output;
  EXPECT_NE(output.find("1 of 1 succeeded"), std::string::npos) << output;
  EXPECT_NE(output.find("<CmdStatus>Approved</CmdStatus>"), std::string::npos) << output;
  const size_t receipt = output.find("the customer's receipt:");
  ASSERT_NE(receipt, std::string::npos) << output;
  EXPECT_NE(output.find("  | TYPE: PURCHASE", receipt), std::string::npos) << output;
  EXPECT_NE(output.find("  | 00 APPROVED - THANK YOU 001", receipt), std::string::npos) << output;
}

// What a sample makes of each kind of answer. A purchase is approved only with VornReturnCode
// 000000 and CmdStatus Approved: a server that declines may answer 000000 too, as a Canadian
// debit server does.
struct VerdictCase {
  const char* name;
  void (*arrange)(PayServerScript& script);
  DWORD exitCode;    // purchase.js and purchase.vbs
  const char* says;  // their verdict line begins so
};

std::string ReplyDocument(const char* code, const char* status, const char* text) {
  return std::string("<?xml version=\"1.0\"?>\r\n<RStream><CmdResponse>"
                     "<ResponseOrigin>Server</ResponseOrigin><VornReturnCode>") +
         code + "</VornReturnCode><CmdStatus>" + status + "</CmdStatus><TextResponse>" + text +
         "</TextResponse></CmdResponse></RStream>\r\n";
}

const VerdictCase kVerdictCases[] = {
    {"an approval", [](PayServerScript&) {}, 0, "approved: Approved by the simulated server"},
    {"a decline",
     [](PayServerScript& script) {
       script.replyDocument = ReplyDocument("000051", "Declined", "Insufficient funds");
     },
     1, "declined: Declined 000051 Insufficient funds"},
    {"a decline that carries 000000",
     [](PayServerScript& script) {
       script.replyDocument = ReplyDocument("000000", "Declined", "Declined by the bank");
     },
     1, "declined: Declined 000000 Declined by the bank"},
    {"the control's error: no server listening",
     [](PayServerScript& script) { script.refuseConnections = true; }, 2,
     "error 003051: No Connection to any Server!"},
    {"no answer after the request: the connection lost",
     [](PayServerScript& script) { script.reply = PayServerScript::Reply::kClose; }, 3,
     "outcome unknown (003007 Socket Connection Lost.): check with the server"},
    {"an answer that cannot be read",
     [](PayServerScript& script) { script.replyDocument = "Approved"; }, 3,
     "outcome unknown (no CmdResponse in the answer): check with the server"},
    {"an unknown error",
     [](PayServerScript& script) {
       script.replyDocument = ReplyDocument("999999", "Error", "Unknown Error");
     },
     3, "outcome unknown (999999 Unknown Error): check with the server"},
    // Only the CmdResponse element says the outcome: an approval's names before it count for
    // nothing.
    {"a decline after an approval's names elsewhere",
     [](PayServerScript& script) {
       script.replyDocument =
           "<?xml version=\"1.0\"?>\r\n<RStream><Note><VornReturnCode>000000</VornReturnCode>"
           "<CmdStatus>Approved</CmdStatus></Note><CmdResponse><ResponseOrigin>Server"
           "</ResponseOrigin><VornReturnCode>000051</VornReturnCode><CmdStatus>Declined"
           "</CmdStatus><TextResponse>Insufficient funds</TextResponse></CmdResponse>"
           "</RStream>\r\n";
     },
     1, "declined: Declined 000051 Insufficient funds"},
    // The control passes a reply without CmdResponse on as it came; whatever such a reply holds
    // elsewhere, the guide counts it an outcome the POS cannot know, not an approval.
    {"an answer without CmdResponse",
     [](PayServerScript& script) {
       script.replyDocument =
           "<?xml version=\"1.0\"?>\r\n<RStream><VornReturnCode>000000</VornReturnCode>"
           "<CmdStatus>Approved</CmdStatus><TextResponse>AP 1234</TextResponse></RStream>\r\n";
     },
     3, "outcome unknown ("},
};

// Both script samples over every case, through the registered module and cscript.
TEST(ClientVerdicts, EachScriptSampleSaysWhatBecameOfThePurchase) {
  ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  for (const VerdictCase& c : kVerdictCases) {
    PayServerScript script;
    c.arrange(script);
    PayServer server;
    ASSERT_TRUE(server.Start(cipher_vectors::kPassphrase, script)) << server.GetErrorText();
    for (const wchar_t* sample : {L"purchase.js", L"purchase.vbs"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + ToAnsi(sample));
      std::string output;
      const DWORD code = RunProgram(L"cscript.exe //nologo \"" +
                                        WindowsPath(QUILLET_SAMPLES_DIR) + L"\\" + sample +
                                        L"\" 127.0.0.1 " + std::to_wstring(server.Port()),
                                    &output);
      EXPECT_EQ(code, c.exitCode) << output;
      EXPECT_NE(output.find("\n" + std::string(c.says)), std::string::npos) << output;
    }
  }
}

// The sample host judges its transactions by the same rule; only a step that is not approved
// gets a line of its own.
TEST(ClientVerdicts, SampleHostSaysWhatBecameOfEachPurchase) {
  ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  for (const VerdictCase& c : kVerdictCases) {
    SCOPED_TRACE(c.name);
    PayServerScript script;
    c.arrange(script);
    PayServer server;
    ASSERT_TRUE(server.Start(cipher_vectors::kPassphrase, script)) << server.GetErrorText();
    std::string output;
    const DWORD code = RunSampleHostPurchase(server.Port(), L"--run 1:verdict", &output);
    const bool approved = c.exitCode == 0;
    EXPECT_EQ(code, approved ? 0u : 1u) << output;
    EXPECT_NE(output.find(approved ? "1 of 1 succeeded" : "0 of 1 succeeded"), std::string::npos)
        << output;
    if (approved) {
      EXPECT_EQ(output.find("QuilletSampleHost: approved"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find("\nQuilletSampleHost: " + std::string(c.says)), std::string::npos)
          << output;
    }
  }
}

// Unregistered, the control cannot be created: each script sample says so, and how to register
// it, with an exit code of its own.
TEST(ClientVerdicts, EachScriptSampleSaysHowToRegisterTheControl) {
  ASSERT_EQ(testing::Regsvr32(true), 0u) << "regsvr32 /u " << ToAnsi(testing::ModulePath());
  struct Reregister {
    ~Reregister() { EXPECT_EQ(testing::Regsvr32(false), 0u) << "registered again"; }
  } reregister;
  for (const wchar_t* sample : {L"purchase.js", L"purchase.vbs"}) {
    SCOPED_TRACE(ToAnsi(sample));
    std::string output;
    const DWORD code = RunProgram(L"cscript.exe //nologo \"" + WindowsPath(QUILLET_SAMPLES_DIR) +
                                      L"\\" + sample + L"\" 127.0.0.1 9",
                                  &output);
    EXPECT_EQ(code, 4u) << output;
    EXPECT_NE(output.find("the control cannot be created: 0x"), std::string::npos) << output;
    EXPECT_NE(output.find("./quillet register"), std::string::npos) << output;
    EXPECT_NE(output.find("a 32-bit cscript needs the 32-bit QUILLET.OCX"), std::string::npos)
        << output;
  }
}

// The request files shipped beside the samples, one of each kind the sample host sends, each
// approved (or, for the pad's administration, successful) with its IpPort and ComPort set.
TEST_F(Client, SampleHostRunsEveryShippedRequest) {
  testing::SerialPair pair(testing::kFirstTestPort);
  ASSERT_TRUE(pair.ok()) << pair.error();
  SimulatedPinPad pad;
  ASSERT_TRUE(pad.Start(pair.padPort())) << pad.GetErrorText();
  struct Shipped {
    const char* file;
    const char* option;  // the request's option
    const char* step;
  };
  const Shipped shipped[] = {
      {"purchase.xml", "--request", "--run 1:shipped"},
      {"refund.xml", "--request", "--run 1:shipped"},
      {"canadian-sale.xml", "--canadian-request", "--canadian 1:shipped"},
      {"canadian-return.xml", "--canadian-request", "--canadian 1:shipped"},
      {"canadian-pad-reset.xml", "--canadian-request", "--canadian 1:shipped"},
      {"canadian-key-change.xml", "--canadian-request", "--canadian 1:shipped"},
  };
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string request = std::string(folder) + "quillet-client-shipped.xml";
  for (const Shipped& s : shipped) {
    SCOPED_TRACE(s.file);
    std::ifstream in(std::string(QUILLET_SAMPLES_DIR) + "/requests/" + s.file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << "samples/requests/" << s.file;
    auto set = [&text](const std::string& element, const std::string& value) {
      const size_t at = text.find("<" + element + ">");
      if (at == std::string::npos) return;
      const size_t end = text.find("</" + element + ">", at);
      text.replace(at, end - at, "<" + element + ">" + value);
    };
    set("IpPort", std::to_string(server_.Port()));
    set("ComPort", std::to_string(pair.hostPort()));
    std::ofstream(request, std::ios::binary) << text;
    std::string output;
    const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) +
                                      L"\" --servers 127.0.0.1 " + ToWide(s.option) + L" \"" +
                                      ToWide(request) + L"\" " + ToWide(s.step),
                                  &output);
    EXPECT_EQ(code, 0u) << output;
    EXPECT_NE(output.find("2 of 2 succeeded"), std::string::npos) << output;
  }
  DeleteFileA(request.c_str());
}

// A Canadian sale that is not approved, as the sample host reports it: a decline carries 000000
// and is still a decline; a reply the pad cannot verify is reversed, and only a reversal the
// server took settles the sale.
TEST_F(Client, SampleHostSaysWhatBecameOfACanadianSale) {
  struct Case {
    const char* name;
    bool badMac;
    bool reversalCut;  // the reversal's connection is cut before the server's greeting
    const char* says;
  };
  const Case cases[] = {
      {"a decline", false, false, "declined: Declined 000000 Declined by the simulated server"},
      {"an approval the pad cannot verify, reversed", true, false,
       "error 003055: MAC Did Not Verify."},
      {"an approval the pad cannot verify, the reversal not sent", true, true,
       "outcome unknown (003055 MAC Did Not Verify., reversal Not Sent): check with the server"},
  };
  testing::SerialPair pair(testing::kFirstTestPort);
  ASSERT_TRUE(pair.ok()) << pair.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedPinPad pad;
    ASSERT_TRUE(pad.Start(pair.padPort())) << pad.GetErrorText();
    PayServerScript script;
    script.canadian.outcome = c.badMac ? CanadianScript::Outcome::kApprove
                                       : CanadianScript::Outcome::kDecline;
    script.canadian.badMac = c.badMac;
    if (c.reversalCut) {
      // The sale's connection is never cut; the next one, the reversal's, at its first byte.
      script.cutAfterBytes = 1000000;
      script.cutStep = -1000000;
    }
    server_.Stop();
    ASSERT_TRUE(server_.Start(cipher_vectors::kPassphrase, script))
        << server_.GetErrorText();
    std::string output;
    const DWORD code =
        RunSampleHostCanadianSale(server_.Port(), pair.hostPort(), false, &output);
    EXPECT_EQ(code, 1u) << output;
    EXPECT_NE(output.find("0 of 1 succeeded"), std::string::npos) << output;
    EXPECT_NE(output.find("\nQuilletSampleHost: " + std::string(c.says)), std::string::npos)
        << output;
  }
}

TEST_F(Client, SampleHostSaysWhenAPurchaseIsNotApproved) {
  std::string output;
  // The sample's own request names no server, and none is configured: 3051, exit code 1.
  const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) + L"\" --run 1:none",
                                &output);
  EXPECT_EQ(code, 1u) << output;
  EXPECT_NE(output.find("0 of 1 succeeded"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillet
