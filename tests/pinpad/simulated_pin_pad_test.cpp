// Tests of the simulated PIN pad: its MAC, its replies and key loading, its script and its log,
// in-process through PinPad and as QuilletPinPadSim.exe.
#include "tools/pinpad/simulated_pin_pad.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pinpad/pin_pad.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/child_process.h"
#include "tools/pinpad/pad_mac.h"

namespace quillet {
namespace {

using testing::ChildProcess;
using testing::PadPairTest;
using testing::ShortTimings;

// ---- The MAC ------------------------------------------------------------------------------

TEST(PadMac, IsTheFirstFourBytesOfHmacMd5InUpperCaseHex) {
  // Known answers of HMAC-MD5 (RFC 2202, cases 2 and 6), cut to four bytes.
  EXPECT_EQ(PadMac("Jefe", "what do ya want for nothing?"), "750C783E");
  // The key is 80 bytes, longer than the 64-byte block of MD5, so HMAC replaces it by its digest
  // before padding. A MAC that cut the key to 64 bytes instead would pass the first case and fail
  // this one.
  EXPECT_EQ(PadMac(std::string(80, '\xAA'),
                   "Test Using Larger Than Block-Size Key - Hash Key First"),
            "6B1AB7FE")
      << "a key longer than the block is hashed first";
  EXPECT_EQ(PadMac("", ""), "74E6F729");
}

// Each refusal spoils one thing: the last digit of the MAC, the last character of the text, the
// length of the MAC (seven digits), and last its presence. The seven digits are a true beginning
// of the right MAC, so a comparison that stopped at the end of the shorter text would let them
// through, and the empty MAC as well.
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
  // Each call gives a fresh PinPad, so the replyData and error text a test looks at cannot be left
  // over from an earlier command. The short timings keep the failing exchanges from slowing the
  // tests.
  std::unique_ptr<PinPad> NewPad() {
    auto pad = std::make_unique<PinPad>(plain_);
    pad->SetLinkTimings(ShortTimings());
    return pad;
  }

  // Only the tip prompt and the MAC block vary between tests; the other arguments are fixed. The
  // result is PinPad's own verdict on the command, and the reply is then read from the pad's
  // replyData.
  bool EnterPin(PinPad& pad, bool tipPrompt, const std::string& macBlock) {
    return pad.RequestPinEntry(hostPort(), "0", "0", "12.50", macBlock, 105, cancel_, plain_,
                               tipPrompt);
  }

  // The new keys go in the order field, PIN, MAC. The test of key loading looks for exactly these
  // three texts in the pad's state, and the log test makes sure that the PIN and MAC ones are not
  // shown.
  bool Analyze(PinPad& pad, const std::string& hostMac, const std::string& macBlock) {
    return pad.AnalyzeResponse(hostPort(), "0", hostMac, "NEWFIELD", "NEWPIN", "NEWMAC", "00",
                               "007", macBlock);
  }

  CancelFlag cancel_{false};
};

// The pad is started without SetState, so it must answer under the MAC key of a default
// SimPadState, which is where the expected value takes its key from.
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
  // The state is set before the pad starts, so the very first command is already answered from it.
  pad_.SetState(state);
  StartPad();
  const std::string block = "9.00MACBLOCK";
  const std::string mac = PadMac(state.macKey, block);

  auto withTip = NewPad();
  ASSERT_TRUE(EnterPin(*withTip, true, block)) << withTip->GetErrorText();
  const std::string& r = withTip->replyData;
  // One character of account key, 8 of MAC, 16 of PIN block and 6 more make 31, so the tip starts
  // at offset 31, which is position 32. The check has to stop the test here, because substr(31)
  // throws on a shorter reply.
  ASSERT_GE(r.size(), 31u) << r;
  EXPECT_EQ(r.substr(0, 1), "S") << "position 1: the account key";
  EXPECT_EQ(r.substr(1, 8), mac) << "positions 2 to 9: the MAC of the block given";
  EXPECT_EQ(r.substr(9, 16), "FEDCBA9876543210") << "positions 10 to 25: the PIN block";
  EXPECT_EQ(r.substr(31), "275") << "from position 32: the tip in cents";

  auto withoutTip = NewPad();
  ASSERT_TRUE(EnterPin(*withoutTip, false, block)) << withoutTip->GetErrorText();
  // Compared whole, so nothing may follow the 31 characters: 1 + 8 + 16 + 6. The pad's state still
  // holds a tip of 275, which must stay out of the reply when the command did not ask for the
  // prompt.
  EXPECT_EQ(withoutTip->replyData, "S" + mac + "FEDCBA9876543210" + "000000")
      << "no tip without the prompt";
}

// The order matters: the wrong MAC is tried first, while the pad still has its first keys, and the
// right one is then computed under that same old MAC key. This shows both that a refusal changes
// nothing and that the reply is verified under the key in use before the new ones replace it.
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
  // The block is the one just verified under the old key, so a pad that answered with its former
  // key would give a different MAC and fail the comparison.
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
  // The exchange itself must succeed: the packet is well framed and only its content is too short,
  // so the refusal has to come as a status inside the reply. The PinPad sends nothing in this
  // test; it only turns that status into its error text.
  ASSERT_EQ(port.Exchange(BuildCommandPacket("S71", "0MAC"), reply, 1000, 1000, cancel, plain_,
                          plain_, false),
            LinkResult::kDone);
  EXPECT_FALSE(pad->CheckReplyStatus(reply));
  EXPECT_EQ(pad->GetErrorText(), "No MAC Block.");
}

// The script holds two statuses and each read uses up one. Reads 1 and 2 therefore fail with 01,
// and the third finds the list empty and gets the pad's normal answer, the card track.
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

// The host's own flag, cancel_, stays false throughout, so the cancelled text can only come from
// the status in the pad's reply. The 50 ms delay puts some time between the command and that
// reply.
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
  // The callback may run while the test's thread is busy with a command, so lines is touched only
  // under the mutex, here and in the checks below.
  pad_.SetLog([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  const SimPadState state;
  StartPad();
  // The block carries the card track as well as a marker, so a log that printed the MAC block of a
  // PIN entry or of a host reply would be caught by either of them.
  const std::string block = "9.00SECRETBLOCK" + state.cardTrack;
  ASSERT_TRUE(NewPad()->ReadCard(hostPort(), 20, cancel_, plain_));
  ASSERT_TRUE(EnterPin(*NewPad(), true, block));
  ASSERT_TRUE(Analyze(*NewPad(), PadMac(state.macKey, block), block));
  // Stopping comes before the lock is taken. A line logged during the stop needs the same mutex,
  // so a stop with the lock held could wait for a pad that is itself waiting for the lock.
  pad_.Stop();

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(lines.empty());
  // Without this the test would also pass on a log that says nothing useful. The commands must be
  // named while their contents are not.
  bool namedS70 = false;
  for (const std::string& line : lines) {
    namedS70 = namedS70 || line.find("S70") != std::string::npos;
    // The card number is looked for as the 16 characters after the first one of the track, not as
    // the whole track, so a log that showed only the number would fail too.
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
  // Five is more than the pad may send, so every transmission of this reply has a bad check
  // character and the end comes from the limit on sending, not from the script running out.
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
  // The host's Exchange can return before the pad has dealt with the last NAK. The counts below
  // are read only once the pad has finished with the reply, or they could be one short.
  ASSERT_TRUE(pad_.WaitForSettledReplies(1, 10000)) << "the pad never let the reply go";
  // 15 is the hex code of NAK: one for each of the three bad transmissions, and no ACK among them.
  EXPECT_EQ(testing::Hex(pad_.HostAnswers()), "151515");
  EXPECT_EQ(pad_.Transmissions(), 3u) << "the reply and two retransmissions, no more";
}

// What reaches the host's end within 10 s, until count bytes have come.
std::string ReadCount(SerialPort& port, size_t count) {
  std::string got;
  const DWORD start = GetTickCount();
  // The unsigned difference of the two tick counts stays right even when GetTickCount wraps to
  // zero between them.
  while (got.size() < count && GetTickCount() - start < 10000) {
    port.WaitForInput(5);
    // Never asks for more than is still missing, so the result cannot exceed count, and bytes
    // beyond it stay unread. One call takes 1023 bytes at most, so the 5001 bytes of the long
    // reply need at least five.
    const int read = port.Read(static_cast<int>(std::min<size_t>(count - got.size(), 1023)));
    got.append(port.ReadBuffer(), static_cast<size_t>(read));
  }
  // Returns what has come so far when the time runs out, so a caller has to check the size before
  // it cuts the text up.
  return got;
}

// One hostile pad: script changes a default SimCommandScript, which is then set for code, and
// wantStart builds the bytes expected from the card track. For a case that does not stream,
// readCount is the full length of wantStart.
struct HostileCase {
  const char* name;
  const char* code;
  std::function<void(SimCommandScript&)> script;
  // What the host hears first after sending the command: ACK, then the reply, unless the case
  // says otherwise. Filler is 'F'.
  std::function<std::string(const std::string& track)> wantStart;
  size_t readCount;  // how much the host reads; more than wantStart for the streams
  bool streams;      // the pad goes on until the host sends it something
};

// PadPairTest supplies the pair of ports and the pad, and the parameter supplies the case, so the
// one test body below serves all the cases.
class SimulatedPadHostile : public PadPairTest,
                            public ::testing::WithParamInterface<HostileCase> {};

// The catalogue's hostile pads, as the host's end of the line hears them; the log names what the
// pad does and never the card it sends.
TEST_P(SimulatedPadHostile, SendsWhatItsScriptSaysAndLogsNoCard) {
  const HostileCase& c = GetParam();
  SimCommandScript script;
  c.script(script);
  pad_.SetScript(c.code, script);
  std::mutex mutex;
  std::vector<std::string> lines;
  pad_.SetLog([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  StartPad();
  SerialPort host;
  ASSERT_TRUE(host.Open(hostPort(), 9600, 'N', '8', '1'));
  // The code is made a std::string so that the texts are compared and not two pointers. S20 is
  // sent with its three digits, as a card read sends them; the other code used here, S01, goes
  // alone.
  const std::string command = c.code == std::string("S20") ? testing::Framed("S20020")
                                                           : testing::Framed(c.code);
  // Written straight to the port and not through Exchange, which would answer the reply with ACK
  // or NAK. The host has to stay silent here, because a stream ends as soon as it sends something.
  ASSERT_EQ(host.Write(command.data(), command.size(), 5000), LinkResult::kDone);

  const std::string track = SimPadState{}.cardTrack;
  const std::string want = c.wantStart(track);
  const std::string got = ReadCount(host, c.readCount);
  ASSERT_EQ(got.size(), c.readCount) << "the pad stopped sending";
  EXPECT_EQ(testing::Hex(got.substr(0, want.size())), testing::Hex(want));
  if (c.streams) {
    EXPECT_EQ(got.find(kEtx, want.size()), std::string::npos) << "a stream has no end";
    // Of the 1500 bytes read, those after wantStart must all equal the last one. For the endless
    // body the start is 1 + 1 + 2 + 36 + 1 = 41 bytes, which leaves 1459 times 'F'; for the ACK
    // flood the repeated byte is ACK.
    EXPECT_EQ(got.substr(want.size()), std::string(c.readCount - want.size(), got.back()))
        << "the stream repeats its one byte";
    // The host talks again (its next command would): the stream ends.
    ASSERT_TRUE(host.SendImmediate(kNak));
    const DWORD start = GetTickCount();
    bool stopped = false;
    // Polls the log, since the pad notices the NAK in its own time. The sleep comes before the
    // lock in each pass, so the mutex is free meanwhile and the pad can add the line waited for.
    while (!stopped && GetTickCount() - start < 10000) {
      Sleep(5);
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& line : lines) {
        stopped = stopped || line.find("stopped streaming") != std::string::npos;
      }
    }
    EXPECT_TRUE(stopped) << "the stream went on after the host sent again";
  }
  pad_.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(track.substr(1, 16)), std::string::npos) << line;
  }
}

// A string and not a char, so that + joins it to what follows; two chars would be added as
// numbers.
std::string Ack() { return std::string(1, kAck); }

// A framed reply has three bytes around its body: STX, ETX and the check character. The sums in
// the cases follow from that: 2 of status and 36 of track make a framed reply of 41 bytes, so 5000
// needs 4959 of filler. Names may hold only letters, digits and underscores and must differ, as
// they become test names.
INSTANTIATE_TEST_SUITE_P(
    SimulatedPad, SimulatedPadHostile,
    ::testing::Values(
        HostileCase{"ReplyWithoutStx", "S20",
                    [](SimCommandScript& s) { s.withoutStx = true; },
                    [](const std::string& track) {
                      // The reply is framed as usual and then loses its first byte, the STX, so
                      // ETX and the check character still come at its end.
                      return Ack() + testing::Framed("00" + track).substr(1);
                    },
                    1 + 2 + 36 + 2, false},
        HostileCase{"TheSerialNumberReplyToTheSwipe", "S20",
                    [](SimCommandScript& s) { s.answerAs = "S95"; },
                    [](const std::string&) {
                      return Ack() + testing::Framed("00" + SimPadState{}.serialNumber);
                    },
                    1 + 16 + 3, false},
        HostileCase{"TheSerialNumberReplyInPlaceOfTheResetsAck", "S01",
                    [](SimCommandScript& s) { s.answerAs = "S95"; },
                    [](const std::string&) {
                      // No ACK stands in front here: the ACK would have been the whole answer to
                      // S01, and the framed reply comes in its place.
                      return testing::Framed("00" + SimPadState{}.serialNumber);
                    },
                    16 + 3, false},
        HostileCase{"AReplyOf5000BytesFramedAndChecked", "S20",
                    [](SimCommandScript& s) { s.replyLength = 5000; },
                    [](const std::string& track) {
                      return Ack() + testing::Framed("00" + track + std::string(5000 - 41, 'F'));
                    },
                    1 + 5000, false},
        HostileCase{"ABodyThatNeverEnds", "S20",
                    [](SimCommandScript& s) { s.endlessBody = true; },
                    [](const std::string& track) {
                      return Ack() + std::string(1, kStx) + "00" + track + "F";
                    },
                    1500, true},
        HostileCase{"AckAfterAck", "S20", [](SimCommandScript& s) { s.ackFlood = true; },
                    [](const std::string&) { return Ack() + Ack(); }, 1500, true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- QuilletPinPadSim.exe -----------------------------------------------------------------

std::string SimulatorCommand(const std::string& arguments) {
  // Under Wine drive Z: is the root of the host's file system, so a path from the build becomes a
  // Windows path by this prefix and by turning its slashes round. The quotes keep a path with
  // spaces in one piece.
  std::string path = std::string("Z:") + QUILLET_PINPAD_SIM;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "\"" + path + "\" " + arguments;
}

// The cases are no option at all, a port of 0, a count that is no number, an unknown option and a
// PIN block of the wrong length. Each must end with exit code 2 and the usage text.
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

// S9 is too short for a command code, the second case lacks its = part, and "many" is no number.
// Only the exit code is checked.
TEST(PinPadSimulatorProgram, RefusesBadValuesOfTheHostileOptions) {
  for (const char* arguments : {"--port 3 --answer-as S01=S9", "--port 3 --answer-as S01",
                                "--port 3 --long-reply S95=many"}) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(SimulatorCommand(arguments))) << child.GetErrorText();
    child.CloseInput();
    EXPECT_EQ(child.WaitForExit(), 2u) << arguments << ": " << child.Output();
  }
}

// The program takes the pad's end of the port pair in these tests, so they never call StartPad,
// which would put the in-process pad there.
class PinPadSimulatorRun : public PadPairTest {};

TEST_F(PinPadSimulatorRun, AnswersScriptedCommandsThenStopsAfterTheLast) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(SimulatorCommand("--port " + std::to_string(pair_.padPort()) +
                                           " --max-commands 2 --status S20=01")))
      << child.GetErrorText();
  child.CloseInput();
  // Nothing is sent before the program says it is ready; a command sent earlier could find no one
  // at the other end of the line.
  ASSERT_NE(child.WaitForLine("ready on COM"), "") << child.Output();

  CancelFlag cancel{false};
  PinPad first(plain_);
  EXPECT_FALSE(first.ReadCard(hostPort(), 20, cancel, plain_));
  EXPECT_EQ(first.GetErrorText(), "Bad Mag Card Read.");
  PinPad second(plain_);
  EXPECT_TRUE(second.ReadCard(hostPort(), 20, cancel, plain_)) << second.GetErrorText();
  EXPECT_EQ(second.replyData, SimPadState{}.cardTrack);

  // Nobody tells the program to stop: the exit with code 0 shows that it counted two commands, the
  // failed read included. The log is examined only after that, when it is complete.
  EXPECT_EQ(child.WaitForExit(), 0u) << child.Output();
  const std::string& log = child.Output();
  // The nine bytes are STX, the six characters S20020, ETX and the check character.
  EXPECT_NE(log.find("received S20 (9 bytes), acknowledged"), std::string::npos) << log;
  EXPECT_NE(log.find("answering S20 with status 01"), std::string::npos) << log;
  EXPECT_EQ(log.find(SimPadState{}.cardTrack.substr(1, 16)), std::string::npos)
      << "the log shows the card number: " << log;
}

TEST_F(PinPadSimulatorRun, AnswersAsAnotherCommandWhenToldAndLogsNoCard) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(SimulatorCommand("--port " + std::to_string(pair_.padPort()) +
                                           " --max-commands 1 --answer-as S95=S20")))
      << child.GetErrorText();
  child.CloseInput();
  ASSERT_NE(child.WaitForLine("ready on COM"), "") << child.Output();

  PinPad pad(plain_);
  EXPECT_TRUE(pad.GetSerialNo(hostPort())) << pad.GetErrorText();
  // The reply is well framed and has status 00, so GetSerialNo accepts it and hands on the card
  // track as if it were a serial number. The caller gets no hint from the link that another
  // command was answered.
  EXPECT_EQ(pad.replyData, SimPadState{}.cardTrack) << "the card read's reply";

  EXPECT_EQ(child.WaitForExit(), 0u) << child.Output();
  const std::string& log = child.Output();
  EXPECT_NE(log.find("answering S95 with status 00 (the S20 reply)"), std::string::npos) << log;
  EXPECT_EQ(log.find(SimPadState{}.cardTrack.substr(1, 16)), std::string::npos)
      << "the log shows the card number: " << log;
}

}  // namespace
}  // namespace quillet
