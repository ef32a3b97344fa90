// Tests of the simulated PIN pad: its MAC, its replies and key loading, its script and its log,
// in-process through PinPad and as QuilletPinPadSim.exe.
#include "pinpad/simulated_pin_pad.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pinpad/pad_mac.h"
#include "pinpad/pad_test_support.h"
#include "pinpad/pin_pad.h"
#include "support/child_process.h"

namespace quillet {
namespace {

using testing::ChildProcess;
using testing::PadPairTest;
using testing::ShortTimings;

// ---- The MAC ------------------------------------------------------------------------------

TEST(PadMac, IsTheFirstFourBytesOfHmacMd5InUpperCaseHex) {
  // Known answers of HMAC-MD5 (RFC 2202, cases 2 and 6), cut to four bytes.
  EXPECT_EQ(PadMac("Jefe", "what do ya want for nothing?"), "750C783E");
  EXPECT_EQ(PadMac(std::string(80, '\xAA'),
                   "Test Using Larger Than Block-Size Key - Hash Key First"),
            "6B1AB7FE")
      << "a key longer than the block is hashed first";
  EXPECT_EQ(PadMac("", ""), "74E6F729");
}

TEST(PadMac, MatchesInEitherCaseAndOnlyTheRightMac) {
  EXPECT_TRUE(PadMacMatches("Jefe", "what do ya want for nothing?", "750c783e"));
  EXPECT_TRUE(PadMacMatches("Jefe", "what do ya want for nothing?", "750C783E"));
  EXPECT_FALSE(PadMacMatches("Jefe", "what do ya want for nothing?", "750C783F"));
  EXPECT_FALSE(PadMacMatches("Jefe", "what do ya want for nothing!", "750C783E"));
  EXPECT_FALSE(PadMacMatches("Jefe", "what do ya want for nothing?", "750C783"));
  EXPECT_FALSE(PadMacMatches("Jefe", "what do ya want for nothing?", ""));
}

// ---- The pad's answers, through PinPad ------------------------------------------------------

class SimulatedPadAnswers : public PadPairTest {
 protected:
  std::unique_ptr<PinPad> NewPad() {
    auto pad = std::make_unique<PinPad>(plain_);
    pad->SetLinkTimings(ShortTimings());
    return pad;
  }

  bool EnterPin(PinPad& pad, bool tipPrompt, const std::string& macBlock) {
    return pad.RequestPinEntry(hostPort(), "0", "0", "12.50", macBlock, 105, cancel_, plain_,
                               tipPrompt);
  }

  bool Analyze(PinPad& pad, const std::string& hostMac, const std::string& macBlock) {
    return pad.AnalyzeResponse(hostPort(), "0", hostMac, "NEWFIELD", "NEWPIN", "NEWMAC", "00",
                               "007", macBlock);
  }

  CancelFlag cancel_{false};
};

TEST_F(SimulatedPadAnswers, MacValueIsThePadMacUnderItsMacKey) {
  StartPad();
  auto pad = NewPad();
  ASSERT_TRUE(pad->GetMacValue(hostPort(), "9.00700000")) << pad->GetErrorText();
  EXPECT_EQ(pad->replyData, PadMac(SimPadState{}.macKey, "9.00700000"));
}

TEST_F(SimulatedPadAnswers, PinEntryReplyIsLaidOutByPosition) {
  SimPadState state;
  state.accountKey = "S";
  state.pinBlock = "FEDCBA9876543210";
  state.tipCents = "275";
  pad_.SetState(state);
  StartPad();
  const std::string block = "9.00MACBLOCK";
  const std::string mac = PadMac(state.macKey, block);

  auto withTip = NewPad();
  ASSERT_TRUE(EnterPin(*withTip, true, block)) << withTip->GetErrorText();
  const std::string& r = withTip->replyData;
  ASSERT_GE(r.size(), 31u) << r;
  EXPECT_EQ(r.substr(0, 1), "S") << "position 1: the account key";
  EXPECT_EQ(r.substr(1, 8), mac) << "positions 2 to 9: the MAC of the block given";
  EXPECT_EQ(r.substr(9, 16), "FEDCBA9876543210") << "positions 10 to 25: the PIN block";
  EXPECT_EQ(r.substr(31), "275") << "from position 32: the tip in cents";

  auto withoutTip = NewPad();
  ASSERT_TRUE(EnterPin(*withoutTip, false, block)) << withoutTip->GetErrorText();
  EXPECT_EQ(withoutTip->replyData, "S" + mac + "FEDCBA9876543210" + "000000")
      << "no tip without the prompt";
}

TEST_F(SimulatedPadAnswers, AnalyzeResponseLoadsTheNewKeysWhenTheHostMacVerifies) {
  StartPad();
  const SimPadState before;
  const std::string block = "9.00REPLYBLOCK";

  auto wrong = NewPad();
  EXPECT_FALSE(Analyze(*wrong, "00000000", block));
  EXPECT_EQ(wrong->GetErrorText(), "MAC Did Not Verify.");
  EXPECT_EQ(pad_.State().macKey, before.macKey) << "keys are kept when the MAC is wrong";

  auto right = NewPad();
  EXPECT_TRUE(Analyze(*right, PadMac(before.macKey, block), block)) << right->GetErrorText();
  const SimPadState after = pad_.State();
  EXPECT_EQ(after.macKey, "NEWMAC");
  EXPECT_EQ(after.pinKey, "NEWPIN");
  EXPECT_EQ(after.fieldKey, "NEWFIELD");

  // The next MAC is taken under the new key.
  auto mac = NewPad();
  ASSERT_TRUE(mac->GetMacValue(hostPort(), block));
  EXPECT_EQ(mac->replyData, PadMac("NEWMAC", block));
}

TEST_F(SimulatedPadAnswers, AnalyzeResponseWithoutItsFieldsHasNoMacBlock) {
  StartPad();
  auto pad = NewPad();
  // Sent by hand: fewer fields than the command has.
  SerialPort port;
  ASSERT_TRUE(port.Open(hostPort(), 9600, 'N', '8', '1'));
  std::string reply;
  CancelFlag cancel{false};
  ASSERT_EQ(port.Exchange(BuildCommandPacket("S71", "0MAC"), reply, 1000, 1000, cancel, plain_,
                          plain_, false),
            LinkResult::kDone);
  EXPECT_FALSE(pad->CheckReplyStatus(reply));
  EXPECT_EQ(pad->GetErrorText(), "No MAC Block.");
}

TEST_F(SimulatedPadAnswers, StatusesComeInTurnThenThePadsOwnAnswer) {
  SimCommandScript badReads;
  badReads.statuses = {"01", "01"};
  pad_.SetScript("S20", badReads);
  StartPad();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto pad = NewPad();
    EXPECT_FALSE(pad->ReadCard(hostPort(), 20, cancel_, plain_)) << "attempt " << attempt;
    EXPECT_EQ(pad->GetErrorText(), "Bad Mag Card Read.") << "attempt " << attempt;
  }
  auto pad = NewPad();
  EXPECT_TRUE(pad->ReadCard(hostPort(), 20, cancel_, plain_)) << pad->GetErrorText();
  EXPECT_EQ(pad->replyData, SimPadState{}.cardTrack);
}

TEST_F(SimulatedPadAnswers, TheCustomerPressingCancelOnThePadGivesStatus03) {
  SimCommandScript cancelled;
  cancelled.replyDelayMs = 50;
  cancelled.cancelOnPad = true;
  pad_.SetScript("S70", cancelled);
  StartPad();
  auto pad = NewPad();
  EXPECT_FALSE(EnterPin(*pad, false, "B"));
  EXPECT_EQ(pad->GetErrorText(), kCancelledText);
}

TEST_F(SimulatedPadAnswers, TheLogNamesCommandsAndNeverTheirSecrets) {
  std::mutex mutex;
  std::vector<std::string> lines;
  pad_.SetLog([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  const SimPadState state;
  StartPad();
  const std::string block = "9.00SECRETBLOCK" + state.cardTrack;
  ASSERT_TRUE(NewPad()->ReadCard(hostPort(), 20, cancel_, plain_));
  ASSERT_TRUE(EnterPin(*NewPad(), true, block));
  ASSERT_TRUE(Analyze(*NewPad(), PadMac(state.macKey, block), block));
  pad_.Stop();

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(lines.empty());
  bool namedS70 = false;
  for (const std::string& line : lines) {
    namedS70 = namedS70 || line.find("S70") != std::string::npos;
    for (const std::string& secret :
         {state.cardTrack.substr(1, 16), state.pinBlock, state.macKey, std::string("NEWMAC"),
          std::string("NEWPIN"), std::string("SECRETBLOCK")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << line << "\" shows " << secret;
    }
  }
  EXPECT_TRUE(namedS70) << "the PIN entry command is not in the log";
}

// ---- The pad's side of the link ------------------------------------------------------------

class SimulatedPadLink : public PadPairTest {};

TEST_F(SimulatedPadLink, SendsAReplyThreeTimesAtMostAsTheHostGivesUpAtItsThirdNak) {
  SimCommandScript bad;
  bad.badCheckReplies = 5;
  pad_.SetScript("S95", bad);
  StartPad();
  SerialPort host;
  host.SetTimings(ShortTimings());
  ASSERT_TRUE(host.Open(hostPort(), 9600, 'N', '8', '1'));
  std::string reply;
  CancelFlag cancel{false};
  EXPECT_EQ(host.Exchange(testing::Framed("S95"), reply, 1000, 400, cancel, plain_, plain_, false),
            LinkResult::kRefused);
  ASSERT_TRUE(pad_.WaitForSettledReplies(1, 10000)) << "the pad never let the reply go";
  EXPECT_EQ(testing::Hex(pad_.HostAnswers()), "151515");
  EXPECT_EQ(pad_.Transmissions(), 3u) << "the reply and two retransmissions, no more";
}

// ---- QuilletPinPadSim.exe -----------------------------------------------------------------

std::string SimulatorCommand(const std::string& arguments) {
  std::string path = std::string("Z:") + QUILLET_PINPAD_SIM;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "\"" + path + "\" " + arguments;
}

TEST(PinPadSimulatorProgram, RefusesBadOptionsWithUsage) {
  for (const char* arguments : {"", "--port 0", "--port 3 --nak S20=x", "--port 3 --bogus 1",
                                "--port 3 --pin-block SHORT"}) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(SimulatorCommand(arguments))) << child.GetErrorText();
    child.CloseInput();
    EXPECT_EQ(child.WaitForExit(), 2u) << arguments << ": " << child.Output();
    EXPECT_NE(child.Output().find("usage: QuilletPinPadSim"), std::string::npos) << arguments;
  }
}

class PinPadSimulatorRun : public PadPairTest {};

TEST_F(PinPadSimulatorRun, AnswersScriptedCommandsThenStopsAfterTheLast) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(SimulatorCommand("--port " + std::to_string(pair_.padPort()) +
                                           " --max-commands 2 --status S20=01")))
      << child.GetErrorText();
  child.CloseInput();
  ASSERT_NE(child.WaitForLine("ready on COM"), "") << child.Output();

  CancelFlag cancel{false};
  PinPad first(plain_);
  EXPECT_FALSE(first.ReadCard(hostPort(), 20, cancel, plain_));
  EXPECT_EQ(first.GetErrorText(), "Bad Mag Card Read.");
  PinPad second(plain_);
  EXPECT_TRUE(second.ReadCard(hostPort(), 20, cancel, plain_)) << second.GetErrorText();
  EXPECT_EQ(second.replyData, SimPadState{}.cardTrack);

  EXPECT_EQ(child.WaitForExit(), 0u) << child.Output();
  const std::string& log = child.Output();
  EXPECT_NE(log.find("received S20 (9 bytes), acknowledged"), std::string::npos) << log;
  EXPECT_NE(log.find("answering S20 with status 01"), std::string::npos) << log;
  EXPECT_EQ(log.find(SimPadState{}.cardTrack.substr(1, 16)), std::string::npos)
      << "the log shows the card number: " << log;
}

}  // namespace
}  // namespace quillet
