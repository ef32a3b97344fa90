// The samples an integrator starts from, run for real: the JScript purchase under cscript and the
// sample POS host's scripted mode, both against the registered module and the simulated server.
#include <windows.h>

#include <fstream>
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
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string request = std::string(folder) + "quillet-client-request.xml";
  std::ofstream(request) << "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>"
                         << server_.Port()
                         << "</IpPort><MerchantID>700000</MerchantID><Amount>1.00</Amount>"
                            "</Transaction></TStream>";
  std::string output;
  const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) + L"\" --request \"" +
                                    ToWide(request) + L"\" --run 1:sync --run 2:threaded",
                                &output);
  DeleteFileA(request.c_str());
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
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string request = std::string(folder) + "quillet-client-canadian.xml";
  std::ofstream(request) << "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>"
                         << server_.Port() << "</IpPort><ComPort>" << pair.hostPort()
                         << "</ComPort><MerchantID>70123456</MerchantID><TranCode>Sale</TranCode>"
                            "<TranType>Debit</TranType><Amount><Purchase>1.00</Purchase>"
                            "<Gratuity>Prompt</Gratuity></Amount>"
                            "<SequenceNo>0010010010</SequenceNo></Transaction></TStream>";
  std::string output;
  const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) +
                                    L"\" --canadian-request \"" + ToWide(request) +
                                    L"\" --canadian 1:lane",
                                &output);
  DeleteFileA(request.c_str());
  EXPECT_EQ(code, 0u) << output;
  EXPECT_NE(output.find("1 of 1 succeeded"), std::string::npos) << output;
  EXPECT_NE(output.find("<CmdStatus>Approved</CmdStatus>"), std::string::npos) << output;
  const size_t receipt = output.find("the customer's receipt:");
  ASSERT_NE(receipt, std::string::npos) << output;
  EXPECT_NE(output.find("  | TYPE: PURCHASE", receipt), std::string::npos) << output;
  EXPECT_NE(output.find("  | 00 APPROVED - THANK YOU 001", receipt), std::string::npos) << output;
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
