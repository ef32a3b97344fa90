// The trace as support reads it, written by the real module in a POS host of its own process:
// the sample host's purchases (synchronous, threaded, and a Canadian sale with the pad) at the
// full level. Run in a Wine prefix of its own, so that the trace settings it turns on reach no
// other test's programs.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/text.h"
#include "security/passphrase_setting.h"
#include "tests/control/module_test_support.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/trace_files.h"
#include "tools/payserver/pay_server.h"
#include "trace/trace_settings.h"

namespace quillet {
namespace {

using testing::RunProgram;
using testing::WindowsPath;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::RegisteredModule);

// What the simulated pad hands the control: its card's track and PIN block.
constexpr char kCardNumber[] = "0123456789012345";
constexpr char kTrackTail[] = "25121201234567890";
constexpr char kPinBlock[] = "0123456789ABCDEF";
constexpr char kPassword[] = "lane secret 42";

std::string TempFolder() {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::wstring& file : testing::TraceFilesIn(ToWide(folder))) {
    names.push_back(ToAnsi(file));
  }
  return names;
}

class TracedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              StoreSharedPassphrase(cipher_vectors::kPassphrase));
    ASSERT_TRUE(server_.Start(cipher_vectors::kPassphrase, {})) << server_.GetErrorText();
  }
  void TearDown() override {
    server_.Stop();
    ClearTraceSettings();
    ClearSharedPassphrase();
    for (const std::string& file : FilesIn(folder_)) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
    for (const std::string& file : written_) DeleteFileA(file.c_str());
  }

  void TraceAt(TraceLevel level, const std::string& folder) {
    TraceSettings settings;
    settings.level = level;
    settings.folder = ToWide(folder);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreTraceSettings(settings));
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = TempFolder() + name;
    std::ofstream(path, std::ios::binary) << text;
    written_.push_back(path);
    return path;
  }
  std::string Purchase() {
    // No server of its own: the control walks its list.
    return Write("quillet-trace-purchase.xml",
                 "<TStream><Transaction><IpPort>" + std::to_string(server_.Port()) +
                     "</IpPort><MerchantID>700000</MerchantID><Amount>1.00</Amount>"
                     "</Transaction></TStream>");
  }

  PayServer server_;
  const std::string folder_ = TempFolder() + "quillet-traced-client";

 private:
  std::vector<std::string> written_;
};

TEST_F(TracedClient, TheFullTraceHoldsServersPadCommandsAndCodesButNoSecret) {
  testing::SerialPair pair(testing::kFirstTestPort);
  ASSERT_TRUE(pair.ok()) << pair.error();
  SimulatedPinPad pad;
  ASSERT_TRUE(pad.Start(pair.padPort())) << pad.GetErrorText();
  TraceAt(TraceLevel::kFull, folder_);
  const std::string port = std::to_string(server_.Port());
  const std::string canadian = Write(
      "quillet-trace-canadian.xml",
      "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" + port +
          "</IpPort><ComPort>" + std::to_string(pair.hostPort()) +
          "</ComPort><MerchantID>70123456</MerchantID><TranCode>Sale</TranCode>"
          "<TranType>Debit</TranType><Amount><Purchase>1.00</Purchase>"
          "<Gratuity>Prompt</Gratuity></Amount><SequenceNo>0010010010</SequenceNo>"
          "</Transaction></TStream>");
  std::string output;
  // 127.0.0.2 takes no connection on the server's port: the walk fails over to 127.0.0.1.
  const DWORD code = RunProgram(
      L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) + L"\" --request \"" + ToWide(Purchase()) +
          L"\" --canadian-request \"" + ToWide(canadian) + L"\" --password \"" +
          ToWide(kPassword) + L"\" --servers 127.0.0.2;127.0.0.1 --run 0:sync --run 2:threaded" +
          L" --canadian 0:lane",
      &output);
  ASSERT_EQ(code, 0u) << output;
  ASSERT_NE(output.find("4 of 4 succeeded"), std::string::npos) << output;

  const std::string trace = testing::TraceTextIn(ToWide(folder_));
  ASSERT_FALSE(trace.empty()) << "no trace file in " << folder_;
  for (const std::string& wanted : std::vector<std::string>{
           "Quillet trace: version ", "QUILLET.OCX", "server list of 2",
        "server 127.0.0.2:" + port + ": not connected (3006", "failover: ",
        "server 127.0.0.1:" + port + ": connected in ", "login verified",
        "ProcessTransaction ends: 000000 Approved", "EventResponse fired: 000000 Approved",
        "ProcessCanadianTransaction ends: 000000 Approved", "request from the POS: <TStream>",
        "reply from the server: <RStream>", "card read: a debit card, number ending 2345"}) {
    EXPECT_NE(trace.find(wanted), std::string::npos) << "no \"" << wanted << "\" in\n" << trace;
  }
  for (const char* command : {"S01", "S95", "S20", "S70", "S66", "S71"}) {
    EXPECT_TRUE(std::regex_search(trace, std::regex(std::string(" pad COM\\d+ ") + command +
                                                    ": done")))
        << "no pad command " << command << " in\n" << trace;
  }
  for (const std::string& secret : std::vector<std::string>{
           std::string(kCardNumber), std::string(kCardNumber).substr(0, 12), std::string(kTrackTail),
        std::string(kPinBlock), std::string(kPassword), std::string(cipher_vectors::kPassphrase)}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << "\"" << secret << "\" in\n" << trace;
  }
  // Every secret element the documents carried is there only as its mask.
  const std::regex unmasked("<(Track2|PINBlock|MACValue|MACKey|PINKey|FIELDKey)>(?!\\*\\*\\*\\*<)");
  std::smatch found;
  EXPECT_FALSE(std::regex_search(trace, found, unmasked))
      << "unmasked " << found.str() << " in\n" << trace;
  // Working keys, the session key, PIN blocks and MACs travel as hexadecimal: no run of it as
  // long as a key is left anywhere (the key's fingerprint is grouped, "8B:9B:...").
  const std::regex hexRun("[0-9A-Fa-f]{16,}");
  EXPECT_FALSE(std::regex_search(trace, found, hexRun))
      << "hexadecimal " << found.str() << " in\n" << trace;
  EXPECT_NE(trace.find("<Track2>****</Track2>"), std::string::npos) << trace;
  EXPECT_NE(trace.find("<MACKey>****</MACKey>"), std::string::npos) << trace;
}

TEST_F(TracedClient, AFolderThatCannotBeWrittenLeavesThePurchaseApproved) {
  auto run = [&] {
    std::string output;
    const DWORD code = RunProgram(L"\"" + WindowsPath(QUILLET_SAMPLE_HOST) + L"\" --request \"" +
                                      ToWide(Purchase()) +
                                      L"\" --servers 127.0.0.1 --run 0:sync --run 2:threaded",
                                  &output);
    EXPECT_EQ(code, 0u) << output;
    EXPECT_NE(output.find("3 of 3 succeeded"), std::string::npos) << output;
  };
  // First into a folder that takes the files: the control reads the settings and writes.
  TraceAt(TraceLevel::kFull, folder_);
  run();
  const size_t written = FilesIn(folder_).size();
  ASSERT_GT(written, 0u) << "no trace file in " << folder_;
  // Then to a folder under a plain file, which can never be made: the purchases are approved as
  // before, and no file goes anywhere else instead.
  const std::string blocker = Write("quillet-trace-blocker", "not a folder");
  TraceAt(TraceLevel::kFull, blocker + "\\trace");
  run();
  EXPECT_EQ(GetFileAttributesA((blocker + "\\trace").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FilesIn(folder_).size(), written) << "the trace went on into the old folder";
}

}  // namespace
}  // namespace quillet
