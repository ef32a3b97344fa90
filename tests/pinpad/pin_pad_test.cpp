// Tests of PinPad: the bytes each command sends, reply checking, the status table and the texts.
#include "pinpad/pin_pad.h"

#include <windows.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pinpad/pad_test_support.h"
#include "ui/processing_dialog.h"
#include "ui/ui_resource_ids.h"

namespace quillet {
namespace {

using testing::ExpectNotBefore;
using testing::Framed;
using testing::Hex;
using testing::OpenRecord;
using testing::PadPairTest;
using testing::RaisingPump;
using testing::ShortTimings;

// Field separator (hex 1C) inside the S09, S70 and S71 bodies. It is a std::string and not a char,
// so that a string literal plus kFs joins as text instead of moving the literal's pointer.
const std::string kFs(1, '\x1C');

// ---- Reply checking and the status table, without a device ---------------------------------

struct ReplyCase {
  // Also becomes the last part of the test's name, so it must be unique within the suite and made
  // of letters, digits and underscores only.
  const char* name;
  // The raw bytes as the link would hand them over. They need not form a well-framed packet.
  std::string reply;
  bool ok;
  std::string wantData;  // replyData on success, the failure text otherwise
  // googletest prints a parameter through this operator, so a failure shows the row's name and not
  // its control bytes.
  friend std::ostream& operator<<(std::ostream& os, const ReplyCase& c) { return os << c.name; }
};

// Feeds reply bytes straight to CheckReplyStatus, so no port, pair or simulated pad takes part.
class CheckReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(CheckReply, TakesTheBodyBetweenTheFirstStxAndTheFirstEtx) {
  const ReplyCase& c = GetParam();
  PlainWaitPump plain;
  PinPad pad(plain);
  EXPECT_EQ(pad.CheckReplyStatus(c.reply), c.ok);
  // A row checks one side only: replyData without the two status characters when the reply is
  // good, the error text when it is not.
  EXPECT_EQ(c.ok ? pad.replyData : pad.GetErrorText(), c.wantData);
}

// Literals such as "\x02" "00abc" are split because a hex escape takes in every hex digit that
// follows: unsplit, the zeros, a, b and c would belong to the escape. The rows NoEtxRunsToTheEnd
// and OnlyTheFirstEtxEnds carry no valid check byte and still succeed, so the check byte is not
// judged at this step. NoStx fails although its status would read 00.
INSTANTIATE_TEST_SUITE_P(
    PinPad, CheckReply,
    ::testing::Values(
        ReplyCase{"Success", Framed("00track"), true, "track"},
        ReplyCase{"SuccessWithoutData", Framed("00"), true, ""},
        ReplyCase{"BytesBeforeStxAreSkipped", "\x06zz" + Framed("00abc"), true, "abc"},
        ReplyCase{"NoEtxRunsToTheEnd", "\x02" "00abc", true, "abc"},
        ReplyCase{"LaterStxIsData", Framed("00a\x02" "b"), true, "a\x02" "b"},
        ReplyCase{"OnlyTheFirstEtxEnds", "\x02" "00a\x03" "b\x03", true, "a"},
        ReplyCase{"NoStx", "00abc\x03", false, "Packet Error from PinPad."},
        ReplyCase{"OneStatusCharacter", Framed("1"), false, "Packet Error from PinPad."},
        ReplyCase{"EmptyBody", Framed(""), false, "Packet Error from PinPad."},
        ReplyCase{"UnlistedStatus", Framed("05"), false, "Packet Error from PinPad."},
        ReplyCase{"Cancelled", Framed("03"), false, kCancelledText}),
    [](const auto& test) { return std::string(test.param.name); });

// The last five rows have no text of their own and fall back to the packet error. "00" is among
// them because success needs no text, and "010" shows that the whole status is matched and not its
// first two characters, which would give the text of 01.
TEST(PinPad, StatusTableTexts) {
  const std::pair<const char*, const char*> table[] = {
      {"01", "Unsuccessful Returned from PinPad."},
      {"02", "Timeout Returned from PinPad."},
      {"03", "CANCEL Key Pressed or Cancelled by POS."},
      {"04", "CORR Key Pressed."},
      {"06", "Invalid Account Number Length."},
      {"07", "MAC Did Not Verify."},
      {"09", "No MAC Block."},
      {"11", "Decryption Key Error."},
      {"13", "Invalid Key Location."},
      {"14", "MTK is not Selected - Attempt to Load to Wrong Location."},
      {"16", "New Working Key Load Failed Reverted."},
      {"98", "Hardware Failed! New Working Key Load Failed - Could NOT Revert."},
      {"05", "Packet Error from PinPad."},
      {"00", "Packet Error from PinPad."},
      {"1", "Packet Error from PinPad."},
      {"", "Packet Error from PinPad."},
      {"010", "Packet Error from PinPad."},
  };
  for (const auto& [status, text] : table) {
    EXPECT_STREQ(PinPadStatusText(status), text) << "status \"" << status << "\"";
  }
}

TEST(PinPad, ErrorTextSurvivesSuccessAndReplyDataIsEmptiedByTheNextCommand) {
  PlainWaitPump plain;
  PinPad pad(plain, &OpenRecord::Open);
  // Puts an error text in place first, so that the later check can tell "left alone" from "never
  // set".
  ASSERT_FALSE(pad.CheckReplyStatus(Framed("07")));
  ASSERT_TRUE(pad.CheckReplyStatus(Framed("00serial")));
  EXPECT_EQ(pad.GetErrorText(), "MAC Did Not Verify.") << "success leaves the text alone";
  EXPECT_EQ(pad.replyData, "serial");
  // Port 0 is refused before any device is opened, yet replyData is emptied all the same: the
  // clearing comes ahead of the port check.
  EXPECT_FALSE(pad.GetSerialNo(0));
  EXPECT_EQ(pad.replyData, "") << "every command empties replyData first";
}

// ---- Ports that are not there ---------------------------------------------------------------

TEST(PinPad, PortsOutsideOneTo255FailWithTheirTextAndOpenNothing) {
  PlainWaitPump plain;
  CancelFlag cancel{false};
  // The record is static and shared by every test in the program, so counts left by an earlier
  // test must go first.
  OpenRecord::Reset();
  // The nearest values on both sides of the range, 0 and 256, and a negative one.
  for (int port : {0, 256, -3}) {
    PinPad pad(plain, &OpenRecord::Open);
    EXPECT_FALSE(pad.ResetPad(port));
    EXPECT_EQ(pad.GetErrorText(), "Com Port Out of Range(1-255).") << "port " << port;
    // The port is judged before the timeout.
    EXPECT_FALSE(pad.ReadCard(port, 0, cancel, plain));
    // Timeout 0 is out of range too and has a text of its own, so the port's text here shows which
    // check came first.
    EXPECT_EQ(pad.GetErrorText(), "Com Port Out of Range(1-255).") << "port " << port;
  }
  // Checked once after the loop, so it covers both commands on all three ports.
  EXPECT_EQ(OpenRecord::count, 0) << "opened " << OpenRecord::lastName;
}

// ---- Commands against the simulated pad -----------------------------------------------------

class PinPadCommand : public PadPairTest {
 protected:
  // A fresh PinPad for every command, as the debit flow uses them.
  std::unique_ptr<PinPad> NewPad() {
    // The pad opens devices through OpenRecord, which lets the tests count the opens and ask about
    // the last handle.
    auto pad = std::make_unique<PinPad>(plain_, &OpenRecord::Open);
    // Must come before the command runs. The tests that expect a silent or broken pad would
    // otherwise sit through the longer default waits.
    pad->SetLinkTimings(ShortTimings());
    return pad;
  }

  std::string LastPacketHex() const {
    const std::vector<SimPacket> packets = pad_.Packets();
    // back() on an empty vector is undefined, so a pad that received nothing yields a text that no
    // packet's hexadecimal can equal.
    return packets.empty() ? std::string("(none)") : Hex(packets.back().bytes);
  }

  // googletest builds a new fixture for each test, so a flag raised in one test cannot cancel a
  // command in the next.
  CancelFlag cancel_{false};
};

struct SentCase {
  const char* name;
  // One signature for all commands, so that they fit in one table. Commands that cannot be
  // cancelled ignore the flag and the pump.
  std::function<bool(PinPad&, int, CancelFlag&, WaitPump&)> run;
  std::string wantBody;  // what the pad receives between STX and ETX
};

// PinPadCommand already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CommandBytes : public PinPadCommand, public ::testing::WithParamInterface<SentCase> {};

TEST_P(CommandBytes, AreSentExactlyAndAnswered) {
  const SentCase& c = GetParam();
  StartPad();
  auto pad = NewPad();
  EXPECT_TRUE(c.run(*pad, hostPort(), cancel_, plain_)) << pad->GetErrorText();
  ASSERT_TRUE(pad_.WaitForPackets(1, 2000));
  // Compares the whole packet, with STX, ETX and the check byte, so a wrong check byte fails here
  // as well as a wrong body.
  EXPECT_EQ(LastPacketHex(), Hex(Framed(c.wantBody)));
  // Exactly one: a command that was sent twice would still pass the comparison above.
  EXPECT_EQ(pad_.Packets().size(), 1u);
}

// The expected bodies are written out by hand and not built by the code under test. For S71 the
// second argument "0" stands directly after the code and the first MAC text follows it without a
// separator; from there on kFs parts the fields.
INSTANTIATE_TEST_SUITE_P(
    PinPad, CommandBytes,
    ::testing::Values(
        SentCase{"ResetPad", [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                   return p.ResetPad(port);
                 },
                 "S01"},
        SentCase{"SendCommandS09French",
                 [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                   return p.SendCommandS09(port, "1");
                 },
                 "S091100" + kFs + "91"},
        SentCase{"GetSerialNo", [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                   return p.GetSerialNo(port);
                 },
                 "S95"},
        SentCase{"GetMacValue",
                 [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                   return p.GetMacValue(port, "9.00BLOCK");
                 },
                 "S669.00BLOCK"},
        SentCase{"ReadCardThirtySeconds",
                 [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                   // The timeout travels as three digits padded with zeros: 30 is sent as 030, 1
                   // as 001 and 255 as 255. An unpadded number would change the length of the
                   // body.
                   return p.ReadCard(port, 30, cancel, dialog);
                 },
                 "S20030"},
        SentCase{"ReadCardLongestTimeout",
                 [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                   return p.ReadCard(port, 255, cancel, dialog);
                 },
                 "S20255"},
        SentCase{"ReadCardOneSecond",
                 [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                   return p.ReadCard(port, 1, cancel, dialog);
                 },
                 "S20001"},
        SentCase{"RequestPinEntryWithTip",
                 [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                   // The arguments "0" and "1" follow the code directly, giving S7001, and the
                   // amount comes next without a separator. The final true becomes the field 01,
                   // where the next row's false becomes 00. The timeout of 180 appears nowhere in
                   // the packet; it only limits the host's wait.
                   return p.RequestPinEntry(port, "0", "1", "12.50", "MACBLOCK", 180, cancel,
                                            dialog, true);
                 },
                 "S7001" "12.50" + kFs + "01" + kFs + "MACBLOCK"},
        SentCase{"RequestPinEntryWithoutTip",
                 [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                   return p.RequestPinEntry(port, "1", "0", "7.00", "B", 105, cancel, dialog,
                                            false);
                 },
                 "S7010" "7.00" + kFs + "00" + kFs + "B"},
        SentCase{"AnalyzeResponse",
                 [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                   // A MAC that does not verify is answered all the same.
                   return p.AnalyzeResponse(port, "0", "HOSTMAC1", "FK", "PK", "MK", "00",
                                            "007", "9.00BLOCK") ||
                          p.GetErrorText() == "MAC Did Not Verify.";
                 },
                 "S710HOSTMAC1" + kFs + "FK" + kFs + "PK" + kFs + "MK" + kFs + "00" + kFs +
                     "007" + kFs + "9.00BLOCK"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PinPadCommand, BuildCommandPacketFramesCodeAndBody) {
  EXPECT_EQ(Hex(BuildCommandPacket("S20", "030")), Hex(Framed("S20030")));
  // The one packet checked against literal bytes, since Framed might share a mistake with the
  // code. The check byte is the XOR of everything after STX, ETX included: 53 ^ 30 = 63, 63 ^ 31 =
  // 52, 52 ^ 03 = 51.
  EXPECT_EQ(Hex(BuildCommandPacket("S01", "")), "025330310351");
}

TEST_F(PinPadCommand, ReadCardTimeoutsOutsideOneTo255AreRefusedBeforeAnythingIsSent) {
  StartPad();
  for (int timeout : {0, 256, -1}) {
    // Reset in each round, so that the count below is that of one card read.
    OpenRecord::Reset();
    auto pad = NewPad();
    EXPECT_FALSE(pad->ReadCard(hostPort(), timeout, cancel_, plain_));
    EXPECT_EQ(pad->GetErrorText(), "Timeout Out of Range(1-255).") << "timeout " << timeout;
    EXPECT_EQ(OpenRecord::count, 1) << "the port is opened (and closed again) first";
  }
  // Whatever reached the pad would be ahead of this reset.
  ASSERT_TRUE(NewPad()->ResetPad(hostPort()));
  // Packets are kept in order of arrival, so once the reset is there, anything a refused read had
  // sent would be there too and make the count two.
  ASSERT_TRUE(pad_.WaitForPackets(1, 2000));
  EXPECT_EQ(LastPacketHex(), Hex(Framed("S01")));
  EXPECT_EQ(pad_.Packets().size(), 1u) << "a refused card read sent something";
}

TEST_F(PinPadCommand, SuccessfulRepliesLeaveTheirDataInReplyData) {
  // The same state object is given to the pad and used for the comparison below, so the card track
  // need not be spelled out: it is whatever the simulator has by default.
  SimPadState state;
  state.serialNumber = "ABCD1234567890";
  pad_.SetState(state);
  StartPad();

  auto card = NewPad();
  // The reply's body is the status 00 followed by the track; only the track may end up in
  // replyData.
  ASSERT_TRUE(card->ReadCard(hostPort(), 30, cancel_, plain_)) << card->GetErrorText();
  EXPECT_EQ(card->replyData, state.cardTrack) << "the track with its sentinels";

  auto serial = NewPad();
  ASSERT_TRUE(serial->GetSerialNo(hostPort())) << serial->GetErrorText();
  EXPECT_EQ(serial->replyData, "ABCD1234567890");
}

// A body of just 00 is a success with nothing in it, not a malformed reply. The caller has to tell
// an empty serial number from a failure by the return value.
TEST_F(PinPadCommand, SerialNumberReplyOfStatusOnlyGivesEmptyData) {
  SimPadState state;
  state.serialNumber = "";
  pad_.SetState(state);
  StartPad();
  auto pad = NewPad();
  ASSERT_TRUE(pad->GetSerialNo(hostPort())) << pad->GetErrorText();
  EXPECT_EQ(pad->replyData, "");
}

// Each command's failure texts for every status, in one run of the pad per command.
struct StatusCase {
  const char* name;
  // The command code under which the simulated pad files its script; it must be the one that run
  // sends, or the scripted statuses are not used.
  const char* code;
  std::function<bool(PinPad&, int, CancelFlag&, WaitPump&)> run;
  const char* unsuccessfulText;  // what status 01 reads for this command
};

class StatusTexts : public PinPadCommand, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTexts, FollowTheTableWithTheCommandsOwnTextForStatus01) {
  const StatusCase& c = GetParam();
  // The order matters: the pad answers with the scripted statuses one after the other, and the
  // loop below reads the expected texts in the same order. The last two rows are a status that the
  // table does not list and one that is a character short.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"01", c.unsuccessfulText},
      {"02", "Timeout Returned from PinPad."},
      {"03", "CANCEL Key Pressed or Cancelled by POS."},
      {"04", "CORR Key Pressed."},
      {"07", "MAC Did Not Verify."},
      {"16", "New Working Key Load Failed Reverted."},
      {"98", "Hardware Failed! New Working Key Load Failed - Could NOT Revert."},
      {"05", "Packet Error from PinPad."},
      {"1", "Packet Error from PinPad."},
  };
  SimCommandScript script;
  for (const auto& entry : expected) script.statuses.push_back(entry.first);
  pad_.SetScript(c.code, script);
  StartPad();
  for (const auto& [status, text] : expected) {
    // A new PinPad for each status, because an error text survives until the next failure. With a
    // shared one, the final row would pass on the text that 05 left behind, even if status "1" set
    // none.
    auto pad = NewPad();
    EXPECT_FALSE(c.run(*pad, hostPort(), cancel_, plain_)) << "status " << status;
    EXPECT_EQ(pad->GetErrorText(), text) << "status " << status;
    EXPECT_EQ(pad->replyData, "") << "status " << status;
  }
}

// Only status 01 differs between commands; the texts are compared character for character, as they
// stand. ResetPad and SendCommandS09 have no row because they end with the ACK and receive no
// status.
INSTANTIATE_TEST_SUITE_P(
    PinPad, StatusTexts,
    ::testing::Values(
        StatusCase{"GetSerialNo", "S95",
                   [](PinPad& p, int port, CancelFlag&, WaitPump&) { return p.GetSerialNo(port); },
                   "Unsuccessful Obtaining SerialNo From PinPad."},
        StatusCase{"GetMacValue", "S66",
                   [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                     return p.GetMacValue(port, "BLOCK");
                   },
                   "Unsuccessful Obtaining MAC Value From PinPad."},
        StatusCase{"AnalyzeResponse", "S71",
                   [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                     return p.AnalyzeResponse(port, "0", "M", "F", "P", "K", "00", "007", "B");
                   },
                   "Unsuccessful from PinPad on Response Ananlysis."},
        StatusCase{"ReadCard", "S20",
                   [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                     return p.ReadCard(port, 20, cancel, dialog);
                   },
                   "Bad Mag Card Read."},
        StatusCase{"RequestPinEntry", "S70",
                   [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                     return p.RequestPinEntry(port, "0", "0", "1.00", "B", 105, cancel, dialog,
                                              false);
                   },
                   "Unsuccessful from PinPad on Pin Entry Request."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PinPadCommand, LinkFailuresHaveTheirTexts) {
  struct Case {
    const char* name;
    SimCommandScript script;
    const char* want;
  };
  SimCommandScript never;
  never.neverAck = true;
  SimCommandScript nak;
  // A single NAK is enough to fail the command: the packet is not sent again until the pad accepts
  // it.
  nak.nakPackets = 1;
  SimCommandScript badReplies;
  // Here the pad does answer, but with wrong check bytes. After the third bad reply the link gives
  // up, with the same text as for a NAK from the pad.
  badReplies.badCheckReplies = 3;
  const Case cases[] = {{"no answer", never, "NO Response from PinPad."},
                        {"NAK", nak, "NAK Error from PinPad."},
                        {"three bad replies", badReplies, "NAK Error from PinPad."}};
  for (const Case& c : cases) {
    // Each case has a simulator of its own, so no script or received packet carries over to the
    // next.
    SimulatedPinPad pad;
    pad.SetScript("S95", c.script);
    // The pair has one far end, so the fixture's pad must not hold it when the local one starts
    // there.
    pad_.Stop();
    ASSERT_TRUE(pad.Start(pair_.padPort())) << pad.GetErrorText();
    auto pinPad = NewPad();
    EXPECT_FALSE(pinPad->GetSerialNo(hostPort())) << c.name;
    EXPECT_EQ(pinPad->GetErrorText(), c.want) << c.name;
  }
}

// A reply that goes on past the link's cap could not be read: the command fails with the
// packet error long before the customer's time is up.
TEST_F(PinPadCommand, AReplyPastTheCapIsAPacketError) {
  struct Case {
    const char* name;
    const char* code;
    SimCommandScript script;
    // Takes the PinPad only; the lambdas below capture the fixture for the port, the flag and the
    // pump.
    std::function<bool(PinPad&)> run;
  };
  SimCommandScript longReply;
  longReply.replyLength = 5000;
  SimCommandScript endless;
  endless.endlessBody = true;
  SimCommandScript flood;
  flood.ackFlood = true;
  const Case cases[] = {
      {"a serial number of 5000 bytes", "S95", longReply,
       [&](PinPad& p) { return p.GetSerialNo(hostPort()); }},
      {"a swipe whose body never ends", "S20", endless,
       [&](PinPad& p) { return p.ReadCard(hostPort(), 30, cancel_, plain_); }},
      {"ACKs instead of the PIN", "S70", flood,
       [&](PinPad& p) {
         return p.RequestPinEntry(hostPort(), "0", "0", "1.00", "B", 30, cancel_, plain_, false);
       }},
  };
  for (const Case& c : cases) {
    // The case before may have left the rest of its long reply on the line.
    QuietLine();
    SimulatedPinPad pad;
    pad.SetScript(c.code, c.script);
    pad_.Stop();
    ASSERT_TRUE(pad.Start(pair_.padPort())) << pad.GetErrorText();
    auto pinPad = NewPad();
    const DWORD start = GetTickCount();
    EXPECT_FALSE(c.run(*pinPad)) << c.name;
    // The swipe and the PIN entry allow 30 s, so ending within 10 s shows that the cap stopped
    // them and not their timeout. For the serial number, whose own timeout is 1 s, it is the error
    // text below that tells the two apart.
    EXPECT_LT(GetTickCount() - start, testing::kHungAfterMs)
        << c.name << ": the command waited for the customer's time";
    EXPECT_EQ(pinPad->GetErrorText(), "Packet Error from PinPad.") << c.name;
    // Compares the length, so that a failure prints a number and not thousands of received bytes.
    EXPECT_EQ(pinPad->replyData.size(), 0u) << c.name;
  }
}

TEST_F(PinPadCommand, APadThatAcknowledgesAnalyzeResponseAndStaysSilentTimesOut) {
  SimCommandScript silent;
  // The ACK arrives, so the command gets past its first wait and fails in the second. That is why
  // the text expected below is not the "NO Response from PinPad." of a pad that never
  // acknowledges.
  silent.silentAfterAck = true;
  pad_.SetScript("S71", silent);
  StartPad();
  auto pad = NewPad();
  // Taken before the port is opened, so the measured time also holds the open and the ACK. The
  // unsigned subtraction stays right when the tick counter wraps.
  const DWORD start = GetTickCount();
  EXPECT_FALSE(pad->AnalyzeResponse(hostPort(), "0", "M", "F", "P", "K", "00", "007", "B"));
  // Its reply timeout of 1000 ms and the (short) reply grace.
  ExpectNotBefore(GetTickCount() - start, 1000 + ShortTimings().replyGraceMs);
  EXPECT_EQ(pad->GetErrorText(), "Timeout Waiting for PinPad.");
}

// Every command's row of the command table, as the link is asked to run it: ACK only or a full
// exchange, the ACK wait and the reply timeout (before the link's reply grace), and whether the
// caller's cancel flag and dialog reach it. The product's own link timings throughout.
struct LinkCallCase {
  const char* name;
  std::function<bool(PinPad&, int, CancelFlag&, WaitPump&)> run;
  const char* code;
  bool ackOnly;
  DWORD ackTimeoutMs;
  // In milliseconds, though the commands take seconds. It is 0 for the ACK-only commands, which
  // await no reply.
  DWORD replyTimeoutMs;
  bool cancellable;  // the caller's flag and dialog reach the link
  // Separate from cancellable: S20 and S70 both receive the caller's flag, but only for S20 does
  // raising it send the abort packet.
  bool abortOnCancel;
  friend std::ostream& operator<<(std::ostream& os, const LinkCallCase& c) { return os << c.name; }
};

class CommandTable : public PinPadCommand, public ::testing::WithParamInterface<LinkCallCase> {};

TEST_P(CommandTable, AsksTheLinkForItsOwnWaitsAndCancels) {
  const LinkCallCase& c = GetParam();
  StartPad();
  // Not made by NewPad, whose shortened timings would replace the very waits this table is about.
  PinPad pad(plain_);
  // A second pump, distinct from the plain_ given to the constructor, so that comparing addresses
  // shows whether the caller's own dialog reached the link.
  PlainWaitPump callersDialog;
  std::vector<PinPad::LinkCall> calls;
  // Both start with the value that would fail the test, so a pass means the observer really ran
  // and overwrote them.
  bool dialogHasButton = true;
  bool flagRaised = true;
  pad.SetLinkObserver([&](const PinPad::LinkCall& call) {
    calls.push_back(call);
    // Read while the command runs: for a command that cannot be cancelled, the dialog and the flag
    // are not the caller's and may be gone once it returns. Afterwards the test only compares
    // their addresses.
    dialogHasButton = call.dialog->HasCancelButton();
    flagRaised = *call.cancelFlag;
  });
  // The result is ignored on purpose: what counts is how the link was asked, not how the exchange
  // ended.
  c.run(pad, hostPort(), cancel_, callersDialog);
  ASSERT_EQ(calls.size(), 1u) << "one link operation per command";
  const PinPad::LinkCall& call = calls[0];
  EXPECT_EQ(call.code, c.code);
  EXPECT_EQ(call.ackOnly, c.ackOnly);
  EXPECT_EQ(call.ackTimeoutMs, c.ackTimeoutMs) << "the ACK wait";
  EXPECT_EQ(call.replyTimeoutMs, c.replyTimeoutMs) << "the reply timeout";
  // Checks both directions: a command that can be cancelled must pass on the caller's flag, and
  // any other must pass a different one.
  EXPECT_EQ(call.cancelFlag == &cancel_, c.cancellable) << "the caller's cancel flag";
  EXPECT_EQ(call.dialog == &callersDialog, c.cancellable) << "the caller's dialog";
  if (!c.cancellable) {
    EXPECT_FALSE(dialogHasButton) << "a command that cannot be cancelled has no Cancel button";
    EXPECT_FALSE(flagRaised) << "and a flag that nobody raises";
  }
  EXPECT_EQ(call.abortOnCancel, c.abortOnCancel) << "the abort packet on a flag cancel";
}

INSTANTIATE_TEST_SUITE_P(
    PinPad, CommandTable,
    ::testing::Values(
        LinkCallCase{"ResetPad",
                     [](PinPad& p, int port, CancelFlag&, WaitPump&) { return p.ResetPad(port); },
                     "S01", true, 1000, 0, false, false},
        LinkCallCase{"SendCommandS09",
                     [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                       return p.SendCommandS09(port, "0");
                     },
                     "S09", true, 1000, 0, false, false},
        LinkCallCase{"GetSerialNo",
                     [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                       return p.GetSerialNo(port);
                     },
                     "S95", false, 1000, 1000, false, false},
        LinkCallCase{"GetMacValue",
                     [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                       return p.GetMacValue(port, "BLOCK");
                     },
                     "S66", false, 1000, 2000, false, false},
        LinkCallCase{"AnalyzeResponse",
                     [](PinPad& p, int port, CancelFlag&, WaitPump&) {
                       return p.AnalyzeResponse(port, "0", "M", "F", "P", "K", "00", "007", "B");
                     },
                     "S71", false, 1000, 1000, false, false},
        LinkCallCase{"ReadCardThirtySeconds",
                     [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                       return p.ReadCard(port, 30, cancel, dialog);
                     },
                     "S20", false, 1000, 30000, true, true},
        LinkCallCase{"ReadCardLongest",
                     [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                       return p.ReadCard(port, 255, cancel, dialog);
                     },
                     "S20", false, 1000, 255000, true, true},
        LinkCallCase{"RequestPinEntry",
                     [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                       return p.RequestPinEntry(port, "0", "0", "1.00", "B", 105, cancel, dialog,
                                                false);
                     },
                     "S70", false, 1000, 105000, true, false},
        LinkCallCase{"RequestPinEntryNegative",
                     [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                       // A negative number of seconds is taken as 0, which leaves only the link's
                       // reply grace to wait.
                       return p.RequestPinEntry(port, "0", "0", "1.00", "B", -5, cancel, dialog,
                                                false);
                     },
                     "S70", false, 1000, 0, true, false},
        LinkCallCase{"RequestPinEntryBeyondTheTickCounter",
                     [](PinPad& p, int port, CancelFlag& cancel, WaitPump& dialog) {
                       // INT_MAX seconds are 2147483647000 ms, far more than the 4294967295 a
                       // DWORD holds. The product is capped at MAXDWORD; cut to 32 bits it would
                       // become an arbitrary shorter wait.
                       return p.RequestPinEntry(port, "0", "0", "1.00", "B", INT_MAX, cancel,
                                                dialog, false);
                     },
                     "S70", false, 1000, MAXDWORD, true, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PinPad, APortThatCannotBeOpenedIsAFailedAccess) {
  PlainWaitPump plain;
  PinPad pad(plain, &OpenRecord::Refuse);
  // Port 7 is within range, so the failure comes from the opener and not from the range check.
  EXPECT_FALSE(pad.ResetPad(7));
  EXPECT_EQ(pad.GetErrorText(), "Failed on Com Port Access.");
  // The device prefix is what lets Windows open ports from COM10 upwards; the bare name works only
  // for COM1 to COM9.
  EXPECT_EQ(OpenRecord::lastName, "\\\\.\\COM7");
}

TEST_F(PinPadCommand, EachCommandOpensThePortAfreshAndClosesIt) {
  StartPad();
  OpenRecord::Reset();
  // One PinPad for all three commands, unlike in the other tests, so that a port kept from one
  // command to the next would show.
  auto pad = NewPad();
  ASSERT_TRUE(pad->ResetPad(hostPort()));
  EXPECT_TRUE(OpenRecord::LastHandleClosed()) << "ResetPad kept the port";
  ASSERT_TRUE(pad->GetSerialNo(hostPort()));
  EXPECT_TRUE(OpenRecord::LastHandleClosed()) << "GetSerialNo kept the port";
  EXPECT_FALSE(pad->ReadCard(hostPort(), 0, cancel_, plain_));
  EXPECT_TRUE(OpenRecord::LastHandleClosed()) << "the refused card read kept the port";
  // One open for each command, the refused card read included.
  EXPECT_EQ(OpenRecord::count, 3);
}

// ---- Cancels during the customer's steps ----------------------------------------------------

class PinPadCancel : public PinPadCommand {
 protected:
  // The customer takes far longer than any test runs: only an abort ends the wait early.
  void StartSlowCustomer(const char* code) {
    SimCommandScript slow;
    // Shorter than the 30 s that the card reads allow, so without a cancel the reply would arrive
    // and the command succeed. A failure therefore cannot be a plain timeout.
    slow.replyDelayMs = 20000;
    pad_.SetScript(code, slow);
    StartPad();
  }

  bool AbortReceived() const {
    for (const SimPacket& packet : pad_.Packets()) {
      // STX, the body 03, ETX and the check byte: 30 ^ 33 ^ 03 is 00. The packet thus ends in a
      // zero byte and would lose it if handled as a C string. All packets are searched because the
      // command itself was received first.
      if (Hex(packet.bytes) == "0230330300") return true;
    }
    return false;
  }
};

TEST_F(PinPadCancel, AFlagCancelDuringReadCardAbortsTheSwipe) {
  StartSlowCustomer("S20");
  // Holds a reference to the same flag that ReadCard receives, so raising it in the pump is what
  // the link sees on its next look.
  RaisingPump host(cancel_);
  auto pad = NewPad();
  EXPECT_FALSE(pad->ReadCard(hostPort(), 30, cancel_, host));
  EXPECT_EQ(pad->GetErrorText(), "CANCEL Key Pressed or Cancelled by POS.");
  // The link takes the flag down when it acts on it; left up, it would cancel the next command as
  // well.
  EXPECT_FALSE(cancel_);
  EXPECT_TRUE(AbortReceived());
}

TEST_F(PinPadCancel, AFlagCancelDuringPinEntryIsOnlyCleared) {
  SimCommandScript typing;
  // Long enough for the wait to pump and see the raised flag before the PIN reply comes in, short
  // enough for the reply to arrive well within the time allowed.
  typing.replyDelayMs = 300;
  pad_.SetScript("S70", typing);
  StartPad();
  RaisingPump host(cancel_);
  auto pad = NewPad();
  // Succeeds in spite of the raised flag: a host's cancel does not end a PIN entry, and the pad's
  // reply is still taken.
  EXPECT_TRUE(pad->RequestPinEntry(hostPort(), "0", "0", "1.00", "B", 105, cancel_, host, false))
      << pad->GetErrorText();
  EXPECT_FALSE(cancel_) << "the cancel is cleared";
  EXPECT_FALSE(AbortReceived()) << "the pad's own timeout or keys decide";
}

// Presses the processing dialog's Cancel on the first pass of the reply wait.
class PressingDialog : public WaitPump {
 public:
  // Keeps a reference only, so the dialog must outlive this pump.
  explicit PressingDialog(ProcessingDialog& dialog) : dialog_(dialog) {}
  bool Pump() override {
    if (!pressed_) {
      // Set before the click, because SendMessage runs the button's handler before it returns; if
      // that led back into Pump, Cancel would be pressed a second time.
      pressed_ = true;
      ::SendMessageA(::GetDlgItem(dialog_.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
    }
    // The dialog's own Pump runs right after the click, so the link learns of the press from the
    // dialog itself, as it would with a real operator.
    return dialog_.Pump();
  }
  bool HasCancelButton() const override { return dialog_.HasCancelButton(); }

 private:
  ProcessingDialog& dialog_;
  bool pressed_ = false;
};

TEST_F(PinPadCancel, TheDialogsCancelDuringPinEntryAbortsIt) {
  StartSlowCustomer("S70");
  ProcessingDialog dialog;
  // The window must exist before the wait begins, since the pump looks up its Cancel button by the
  // window handle.
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));  // hidden, as in the link tests
  PressingDialog operatorAtTheDialog(dialog);
  auto pad = NewPad();
  // cancel_ is never raised here. Only the button cancels, and unlike the flag it does abort a PIN
  // entry.
  EXPECT_FALSE(pad->RequestPinEntry(hostPort(), "0", "0", "1.00", "B", 105, cancel_,
                                    operatorAtTheDialog, true));
  EXPECT_EQ(pad->GetErrorText(), "CANCEL Key Pressed or Cancelled by POS.");
  EXPECT_TRUE(AbortReceived());
}

TEST_F(PinPadCancel, TheCustomersCancelOnThePadEndsTheSwipe) {
  StartSlowCustomer("S20");
  auto pad = NewPad();
  // Pressed before the command arrives: it counts for the next swipe.
  pad_.PressCancel();
  // Neither the flag nor plain_ cancels anything, so the cancel text can only come from the pad's
  // own reply, status 03.
  EXPECT_FALSE(pad->ReadCard(hostPort(), 30, cancel_, plain_));
  EXPECT_EQ(pad->GetErrorText(), "CANCEL Key Pressed or Cancelled by POS.");
  EXPECT_FALSE(AbortReceived()) << "the pad cancelled by itself";
}

TEST_F(PinPadCancel, ANegativePinEntryTimeoutWaitsOnlyTheReplyGrace) {
  SimCommandScript silent;
  silent.silentAfterAck = true;
  pad_.SetScript("S70", silent);
  StartPad();
  auto pad = NewPad();
  // Taken as 0 s, not as a wrapped count of milliseconds that would wait for weeks.
  const DWORD start = GetTickCount();
  // Multiplied and wrapped, -1 s would be 4294966296 ms, about 49 days.
  EXPECT_FALSE(pad->RequestPinEntry(hostPort(), "0", "0", "1.00", "B", -1, cancel_, plain_,
                                    false));
  // The limit is 0 plus the shortened grace of 100 ms. The upper bound in ExpectNotBefore is what
  // catches a wrapped timeout, if the wait ends at all.
  ExpectNotBefore(GetTickCount() - start, ShortTimings().replyGraceMs);
  EXPECT_EQ(pad->GetErrorText(), "Timeout Waiting for PinPad.");
}

}  // namespace
}  // namespace quillet
