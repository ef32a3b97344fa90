// Tests of SerialPort: the framing, opening the port, and Exchange against the simulated pad.
#include "pinpad/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pinpad/pad_test_support.h"
#include "tests/support/quit_watch.h"
#include "ui/processing_dialog.h"
#include "ui/ui_resource_ids.h"

namespace quillet {
namespace {

using testing::FromHexText;
using testing::ExpectNotBefore;
using testing::Framed;
using testing::Hex;
using testing::OpenRecord;
using testing::PadPairTest;
using testing::RaisingPump;
using testing::ShortTimings;

// ---- Framing ------------------------------------------------------------------------------

struct AppendCase {
  const char* name;
  std::string body;
  const char* wantHex;  // the whole packet with its check byte
};

class AppendLrcCase : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendLrcCase, AppendsTheXorOfEverythingAfterStx) {
  const AppendCase& c = GetParam();
  std::string packet = std::string(1, kStx) + c.body + kEtx;
  SerialPort::AppendLrc(packet);
  EXPECT_EQ(Hex(packet), c.wantHex);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, AppendLrcCase,
    ::testing::Values(AppendCase{"Reset", "S01", "025330310351"},
                      AppendCase{"AbortHasCheckByteZero", "03", "0230330300"},
                      AppendCase{"EmptyBody", "", "020303"},
                      AppendCase{"ReadCardThirtySeconds", "S20030", "0253323030333003" "61"}),
    [](const auto& test) { return std::string(test.param.name); });

struct CheckCase {
  const char* name;
  const char* hex;
  bool valid;
  friend std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }
};

class CheckLrcCase : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckLrcCase, JudgesTheLastByte) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(SerialPort::CheckLrc(FromHexText(c.hex)), c.valid) << c.hex;
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, CheckLrcCase,
    ::testing::Values(CheckCase{"AbortPacket", "0230330300", true},
                      CheckCase{"TwoBytesNeverPass", "0203", false},
                      CheckCase{"OneByte", "02", false},
                      CheckCase{"Empty", "", false},
                      CheckCase{"ThreeBytesAreEnough", "024141", true},
                      CheckCase{"ResetPacket", "025330310351", true},
                      CheckCase{"WrongCheckByte", "025330310350", false},
                      CheckCase{"FirstByteIsNotLookedAt", "585330310351", true},
                      CheckCase{"CheckByteOfZeroInTheMiddleOfNothing", "FF0000", true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Opening the port ---------------------------------------------------------------------

class SerialPortOpen : public PadPairTest {
 protected:
  void SetUp() override {
    PadPairTest::SetUp();
    OpenRecord::Reset();
  }
};

TEST_F(SerialPortOpen, PortsOutsideOneTo255FailWithoutTouchingADevice) {
  for (int port : {0, 256, -1}) {
    SerialPort serial(&OpenRecord::Open);
    EXPECT_FALSE(serial.Open(port, 9600, 'N', '8', '1')) << "port " << port;
    EXPECT_FALSE(serial.IsOpen()) << "port " << port;
  }
  EXPECT_EQ(OpenRecord::count, 0) << "a device was opened, the last " << OpenRecord::lastName;
}

struct SettingsCase {
  const char* name;
  int baud;
  char parity;
  char dataBits;
  char stopBits;
};

class RefusedSettings : public SerialPortOpen,
                        public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(RefusedSettings, OpenTheDeviceThenFailAndLeaveThePortClosed) {
  const SettingsCase& c = GetParam();
  SerialPort serial(&OpenRecord::Open);
  EXPECT_FALSE(serial.Open(hostPort(), c.baud, c.parity, c.dataBits, c.stopBits));
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(OpenRecord::count, 1) << "the device is opened before the settings are judged";
  EXPECT_EQ(OpenRecord::lastName, "\\\\.\\COM" + std::to_string(hostPort()));
  EXPECT_TRUE(OpenRecord::LastHandleClosed()) << "the failed open kept the device";
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, RefusedSettings,
    ::testing::Values(SettingsCase{"Baud4800", 4800, 'N', '8', '1'},
                      SettingsCase{"Baud0", 0, 'N', '8', '1'},
                      SettingsCase{"ParityMark", 9600, 'M', '8', '1'},
                      SettingsCase{"SixDataBits", 9600, 'N', '6', '1'},
                      SettingsCase{"DataBitsAsNumber", 9600, 'N', 8, '1'},
                      SettingsCase{"OneAndAHalfStopBits", 9600, 'N', '8', '5'}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortOpen, ThePadsSettingsAre9600EightNoneOneBinaryWithDtrAndRtsOn) {
  SerialPort serial(&OpenRecord::Open);
  ASSERT_TRUE(serial.Open(hostPort(), 9600, 'N', '8', '1'));
  EXPECT_EQ(OpenRecord::lastName, "\\\\.\\COM" + std::to_string(hostPort()))
      << "the device namespace name, which also reaches ports above 9";
  DCB line;
  ASSERT_TRUE(serial.QueryLineSettings(line));
  EXPECT_EQ(line.BaudRate, 9600u);
  EXPECT_EQ(line.ByteSize, 8);
  EXPECT_EQ(line.Parity, NOPARITY);
  EXPECT_EQ(line.StopBits, ONESTOPBIT);
  EXPECT_TRUE(line.fBinary);
  EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_FALSE(line.fOutxCtsFlow) << "no CTS flow control";
  EXPECT_FALSE(line.fOutxDsrFlow) << "no DSR flow control";
  EXPECT_FALSE(line.fOutX) << "no XON/XOFF";
  EXPECT_FALSE(line.fInX) << "no XON/XOFF";
}

// Hands on what Open gives the driver, and keeps a copy: a pty reports back only some of it.
struct GivenSettings {
  static inline std::vector<DCB> records;
  static BOOL WINAPI Set(HANDLE handle, LPDCB settings) {
    records.push_back(*settings);
    return ::SetCommState(handle, settings);
  }
};

struct LineCase {
  const char* name;
  int baud;
  char parity;
  char dataBits;
  char stopBits;
  BYTE wantByteSize;
  BYTE wantParity;
  BYTE wantStopBits;
  friend std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }
};

class LineSettingsGiven : public SerialPortOpen, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsGiven, AreThePadsAndEverythingElseZero) {
  const LineCase& c = GetParam();
  GivenSettings::records.clear();
  SerialPort serial(&::CreateFileA, &GivenSettings::Set);
  ASSERT_TRUE(serial.Open(hostPort(), c.baud, c.parity, c.dataBits, c.stopBits));
  ASSERT_EQ(GivenSettings::records.size(), 1u) << "the line settings are set once";
  const DCB& given = GivenSettings::records[0];
  EXPECT_EQ(given.DCBlength, sizeof(DCB));
  EXPECT_EQ(given.BaudRate, static_cast<DWORD>(c.baud));
  EXPECT_EQ(given.fBinary, 1u) << "binary mode";
  EXPECT_EQ(given.fParity, 0u) << "no parity checking";
  EXPECT_EQ(given.fOutxCtsFlow, 0u) << "no CTS flow control";
  EXPECT_EQ(given.fOutxDsrFlow, 0u) << "no DSR flow control";
  EXPECT_EQ(given.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE)) << "DTR on";
  EXPECT_EQ(given.fDsrSensitivity, 0u) << "no DSR sensitivity";
  EXPECT_EQ(given.fTXContinueOnXoff, 0u);
  EXPECT_EQ(given.fOutX, 0u) << "no XON/XOFF on output";
  EXPECT_EQ(given.fInX, 0u) << "no XON/XOFF on input";
  EXPECT_EQ(given.fErrorChar, 0u) << "no replacement of bytes with parity errors";
  EXPECT_EQ(given.fNull, 0u) << "null bytes kept";
  EXPECT_EQ(given.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE)) << "RTS on";
  EXPECT_EQ(given.fAbortOnError, 0u) << "no abort on error";
  EXPECT_EQ(given.ByteSize, c.wantByteSize);
  EXPECT_EQ(given.Parity, c.wantParity) << "none 0, odd 1, even 2";
  EXPECT_EQ(given.StopBits, c.wantStopBits) << "one 0, two 2";
  // Nothing else: once the fields above are taken out, the record is all zero (limits, special
  // characters, reserved words alike).
  DCB rest = given;
  rest.DCBlength = 0;
  rest.BaudRate = 0;
  rest.fBinary = 0;
  rest.fDtrControl = 0;
  rest.fRtsControl = 0;
  rest.ByteSize = 0;
  rest.Parity = 0;
  rest.StopBits = 0;
  const DCB zero = {};
  EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(&rest), sizeof rest)),
            Hex(std::string(reinterpret_cast<const char*>(&zero), sizeof zero)));
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, LineSettingsGiven,
    ::testing::Values(
        LineCase{"ThePads9600N81", 9600, 'N', '8', '1', 8, NOPARITY, ONESTOPBIT},
        LineCase{"Baud300Even7Two", 300, 'e', '7', '2', 7, EVENPARITY, TWOSTOPBITS},
        LineCase{"Baud1200Odd8One", 1200, 'O', '8', '1', 8, ODDPARITY, ONESTOPBIT},
        LineCase{"Baud2400None7One", 2400, 'n', '7', '1', 7, NOPARITY, ONESTOPBIT}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortOpen, OtherAcceptedSettingsReachTheDriver) {
  // A pty keeps 8 data bits and no parity whatever it is told, so only the open and the rest of
  // the line settings can be seen here.
  const SettingsCase cases[] = {{"300 7E2", 300, 'e', '7', '2'},
                                {"1200 8O1", 1200, 'O', '8', '1'},
                                {"2400 7N1", 2400, 'n', '7', '1'}};
  for (const SettingsCase& c : cases) {
    SerialPort serial;
    ASSERT_TRUE(serial.Open(hostPort(), c.baud, c.parity, c.dataBits, c.stopBits)) << c.name;
    DCB line;
    ASSERT_TRUE(serial.QueryLineSettings(line)) << c.name;
    EXPECT_EQ(line.BaudRate, static_cast<DWORD>(c.baud)) << c.name;
    EXPECT_EQ(line.StopBits, c.stopBits == '2' ? TWOSTOPBITS : ONESTOPBIT) << c.name;
  }
}

TEST_F(SerialPortOpen, OpenAgainClosesFirstAndCloseOfAClosedPortSucceeds) {
  SerialPort serial(&OpenRecord::Open);
  EXPECT_TRUE(serial.Close()) << "a port never opened";
  ASSERT_TRUE(serial.Open(hostPort(), 9600, 'N', '8', '1'));
  const HANDLE first = OpenRecord::lastHandle;
  ASSERT_FALSE(OpenRecord::Closed(first));
  ASSERT_TRUE(serial.Open(hostPort(), 9600, 'N', '8', '1'));
  // A handle still open cannot be handed out again, so the same number means the first closed.
  EXPECT_TRUE(OpenRecord::lastHandle == first || OpenRecord::Closed(first))
      << "the first handle is still open";
  EXPECT_TRUE(serial.Close());
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_TRUE(OpenRecord::LastHandleClosed());
  EXPECT_TRUE(serial.Close());
}

TEST_F(SerialPortOpen, ADeviceThatCannotBeOpenedFails) {
  SerialPort serial(&OpenRecord::Refuse);
  EXPECT_FALSE(serial.Open(hostPort(), 9600, 'N', '8', '1'));
  EXPECT_FALSE(serial.IsOpen());
}

// ---- The product's own times ----------------------------------------------------------------

TEST(SerialPort, TheProductsLinkTimings) {
  const LinkTimings product;
  EXPECT_EQ(product.ackWaitMs, 1000u) << "the single-ACK wait of SendAndWaitAck and SendAbort";
  EXPECT_EQ(product.replyGraceMs, 1500u) << "added to a command's reply timeout";
  EXPECT_EQ(product.writeDrainMs, 5000u) << "how long a write may take to drain";
}

TEST(SerialPort, ReplyDeadlinesStopShortOfTheTickCountersEnd) {
  constexpr DWORD kLongest = SerialPort::kLongestReplyDeadlineMs;
  const struct {
    DWORD replyMs;
    DWORD graceMs;
    DWORD want;
  } cases[] = {
      {1000, 1500, 2500},
      {0, 0, 0},
      {0, 1500, 1500},
      {kLongest - 1501, 1500, kLongest - 1},
      {kLongest - 1500, 1500, kLongest},
      {kLongest - 1499, 1500, kLongest},
      {MAXDWORD - 1500, 1500, kLongest},
      {MAXDWORD, 1500, kLongest},
      {MAXDWORD, MAXDWORD, kLongest},
      // 4294967 s of PIN entry, the most that fits a DWORD of milliseconds.
      {4294967000u, 1500, kLongest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SerialPort::ReplyDeadline(c.replyMs, c.graceMs), c.want)
        << c.replyMs << " + " << c.graceMs;
  }
  // Whatever tick the wait began at, the elapsed count is past the longest deadline for the last
  // kLongestSleepMilliseconds ticks before the counter comes round to it again, so a wait that
  // looks at least that often sees it passed.
  for (DWORD start : {0u, 1u, 0x80000000u, MAXDWORD}) {
    const DWORD lastTick = start - 1;
    EXPECT_GT(ElapsedTicks(start, lastTick), kLongest) << "from tick " << start;
    EXPECT_GT(ElapsedTicks(start, lastTick - (kLongestSleepMilliseconds - 1)), kLongest)
        << "from tick " << start;
  }
}

// ---- Exchange against the simulated pad ---------------------------------------------------

// What Run below waits: its ACK wait, and its reply timeout with the short reply grace.
constexpr DWORD kRunAckMs = 1000;
constexpr DWORD kRunReplyMs = 400;
constexpr DWORD kRunDeadlineMs = kRunReplyMs + ShortTimings().replyGraceMs;

class SerialPortExchange : public PadPairTest {
 protected:
  void SetUp() override {
    PadPairTest::SetUp();
    port_.SetTimings(ShortTimings());
  }

  void OpenHost() { ASSERT_TRUE(port_.Open(hostPort(), 9600, 'N', '8', '1')); }

  // One exchange of the command packet for body, no cancel and no dialog.
  LinkResult Run(const std::string& body, DWORD ackMs = kRunAckMs, DWORD replyMs = kRunReplyMs) {
    CancelFlag cancel{false};
    return port_.Exchange(Framed(body), reply_, ackMs, replyMs, cancel, plain_, plain_, false);
  }

  SerialPort port_;
  std::string reply_;
};

struct ExchangeCase {
  const char* name;
  SimCommandScript script;
  LinkResult want;
  std::string wantReplyBody;  // the verified reply's body; empty: no reply expected
  const char* wantHostAnswers;  // what the host answered the pad's replies with
  DWORD notBeforeMs = 0;        // the limit the result waits for: it never comes earlier
  friend std::ostream& operator<<(std::ostream& os, const ExchangeCase& c) {
    return os << c.name;
  }
};

SimCommandScript Script(void (*edit)(SimCommandScript&)) {
  SimCommandScript script;
  edit(script);
  return script;
}

class ExchangeOutcome : public SerialPortExchange,
                        public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeOutcome, GivesItsResultAndKeepsOnlyTheVerifiedReply) {
  const ExchangeCase& c = GetParam();
  pad_.SetScript("S95", c.script);
  StartPad();
  OpenHost();

  const DWORD start = GetTickCount();
  EXPECT_EQ(Run("S95"), c.want);
  ExpectNotBefore(GetTickCount() - start, c.notBeforeMs);
  if (c.wantReplyBody.empty()) {
    EXPECT_EQ(Hex(reply_), "") << "nothing verified came";
  } else {
    EXPECT_EQ(Hex(reply_), Hex(Framed(c.wantReplyBody)))
        << "the reply is the one verified packet, from its STX to its check byte";
  }
  const std::string answers = c.wantHostAnswers;
  ASSERT_TRUE(pad_.WaitForHostAnswers(answers.size(), 2000));
  EXPECT_EQ(Hex(pad_.HostAnswers()), Hex(answers));
  // One attempt only: the command went out once, whatever the pad did with it.
  ASSERT_EQ(pad_.Packets().size(), 1u);
  EXPECT_EQ(Hex(pad_.Packets()[0].bytes), Hex(Framed("S95")));
}

const std::string kSerialBody = "00QPAD1234567890";

INSTANTIATE_TEST_SUITE_P(
    SerialPort, ExchangeOutcome,
    ::testing::Values(
        ExchangeCase{"GoodReply", {}, LinkResult::kDone, kSerialBody, "\x06"},
        ExchangeCase{"NoAnswerAtAll",
                     Script([](SimCommandScript& s) { s.neverAck = true; }),
                     LinkResult::kNoAnswer, "", "", kRunAckMs},
        ExchangeCase{"NakToTheCommand",
                     Script([](SimCommandScript& s) { s.nakPackets = 1; }),
                     LinkResult::kRefused, "", ""},
        ExchangeCase{"AckThenSilence",
                     Script([](SimCommandScript& s) { s.silentAfterAck = true; }),
                     LinkResult::kTimeout, "", "", kRunDeadlineMs},
        ExchangeCase{"ReplyAfterTheDeadline",
                     Script([](SimCommandScript& s) { s.replyDelayMs = 2000; }),
                     LinkResult::kTimeout, "", "", kRunDeadlineMs},
        ExchangeCase{"ReplyWithinTheDeadline",
                     Script([](SimCommandScript& s) { s.replyDelayMs = 50; }),
                     LinkResult::kDone, kSerialBody, "\x06"},
        ExchangeCase{"BadCheckByteThenGoodRetransmission",
                     Script([](SimCommandScript& s) { s.badCheckReplies = 1; }),
                     LinkResult::kDone, kSerialBody, "\x15\x06"},
        ExchangeCase{"TwoBadThenGood",
                     Script([](SimCommandScript& s) { s.badCheckReplies = 2; }),
                     LinkResult::kDone, kSerialBody, "\x15\x15\x06"},
        ExchangeCase{"ThreeBadReplies",
                     Script([](SimCommandScript& s) { s.badCheckReplies = 3; }),
                     LinkResult::kRefused, "", "\x15\x15\x15"},
        // After a NAK the deadline's result is 1: the pad was heard, but nothing verified came.
        ExchangeCase{"BadReplyNeverRetransmitted",
                     Script([](SimCommandScript& s) {
                       s.badCheckReplies = 1;
                       s.neverRetransmit = true;
                     }),
                     LinkResult::kRefused, "", "\x15", kRunDeadlineMs},
        ExchangeCase{"BytesAfterTheCheckByteAreDropped",
                     Script([](SimCommandScript& s) { s.afterReply = "\x02junk\x03z"; }),
                     LinkResult::kDone, kSerialBody, "\x06"},
        ExchangeCase{"BadReplyWithTrailingBytesThenGood",
                     Script([](SimCommandScript& s) {
                       s.badCheckReplies = 1;
                       s.afterReply = "xyz";
                     }),
                     LinkResult::kDone, kSerialBody, "\x15\x06"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortExchange, StaleInputIsPurgedBeforeTheCommand) {
  OpenHost();
  // Something said on the line before this command must not be taken for its reply.
  {
    SerialPort padEnd;
    ASSERT_TRUE(padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1'));
    const std::string stray = Framed("00stale");
    ASSERT_EQ(padEnd.Write(stray.data(), stray.size(), 5000), LinkResult::kDone);
    // The pty pair forwards the bytes in its own time: they must have reached the host's end
    // before the command, or they arrive after its purge and are the very fault this looks for.
    for (int pass = 0; pass < 250 && port_.BytesWaiting() < stray.size(); ++pass) ::Sleep(20);
    ASSERT_EQ(port_.BytesWaiting(), stray.size()) << "the stray bytes never reached the host";
  }
  StartPad();
  EXPECT_EQ(Run("S95"), LinkResult::kDone);
  EXPECT_EQ(Hex(reply_), Hex(Framed(kSerialBody)));
}

TEST_F(SerialPortExchange, SendAndWaitAckTakesTheAckOnly) {
  StartPad();
  OpenHost();
  EXPECT_EQ(port_.SendAndWaitAck(Framed("S01"), plain_), LinkResult::kDone);
  ASSERT_TRUE(pad_.WaitForPackets(1, 2000));
  EXPECT_EQ(Hex(pad_.Packets()[0].bytes), "025330310351");
}

TEST_F(SerialPortExchange, SendAndWaitAckResults) {
  struct Case {
    const char* name;
    SimCommandScript script;
    LinkResult want;
    DWORD notBeforeMs;
  };
  const Case cases[] = {
      {"silent pad", Script([](SimCommandScript& s) { s.neverAck = true; }),
       LinkResult::kNoAnswer, ShortTimings().ackWaitMs},
      {"NAK", Script([](SimCommandScript& s) { s.nakPackets = 5; }), LinkResult::kRefused, 0},
  };
  for (const Case& c : cases) {
    SimulatedPinPad pad;
    pad.SetScript("S01", c.script);
    pad_.Stop();
    ASSERT_TRUE(pad.Start(pair_.padPort())) << pad.GetErrorText();
    SerialPort port;
    port.SetTimings(ShortTimings());
    ASSERT_TRUE(port.Open(hostPort(), 9600, 'N', '8', '1'));
    const DWORD start = GetTickCount();
    EXPECT_EQ(port.SendAndWaitAck(Framed("S01"), plain_), c.want) << c.name;
    ExpectNotBefore(GetTickCount() - start, c.notBeforeMs);
    EXPECT_EQ(pad.Packets().size(), 1u) << c.name << ": one attempt only";
  }
}

// Waits until bytes written at the far end have reached port's driver.
bool ArrivedWithin(SerialPort& port, DWORD limit) {
  const DWORD start = GetTickCount();
  while (port.BytesWaiting() == 0) {
    if (GetTickCount() - start > limit) return false;
    Sleep(1);
  }
  return true;
}

TEST_F(SerialPortExchange, SendAndWaitAckPurgesWhatCameBefore) {
  OpenHost();
  // An ACK left on the line from before this packet: taken for its answer unless purged.
  {
    SerialPort padEnd;
    ASSERT_TRUE(padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1'));
    ASSERT_EQ(padEnd.Write(&kAck, 1, 5000), LinkResult::kDone);
  }
  ASSERT_TRUE(ArrivedWithin(port_, 5000));
  SimCommandScript refusing;
  refusing.nakPackets = 1;
  pad_.SetScript("S01", refusing);
  StartPad();
  EXPECT_EQ(port_.SendAndWaitAck(Framed("S01"), plain_), LinkResult::kRefused)
      << "the pad's NAK decides, not the ACK from before";
}

// What reaches the far end up to and including the marker byte, read within 5 s.
std::string ReadThrough(SerialPort& port, char marker) {
  std::string got;
  const DWORD start = GetTickCount();
  while ((got.empty() || got.back() != marker) && GetTickCount() - start < 5000) {
    const int count = port.Read(-1);
    if (count == 0) Sleep(1);
    got.append(port.ReadBuffer(), static_cast<size_t>(count));
  }
  return got;
}

TEST_F(SerialPortExchange, AWriteOfMoreThan1024BytesIsCutTo1023) {
  OpenHost();
  SerialPort padEnd;
  ASSERT_TRUE(padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1'));
  const struct {
    size_t length;
    size_t sent;
  } cases[] = {{1, 1}, {1023, 1023}, {1024, 1024}, {1025, 1023}, {3000, 1023}};
  for (const auto& c : cases) {
    std::string bytes(c.length, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(port_.Write(bytes.data(), bytes.size(), 5000), LinkResult::kDone) << c.length;
    // A byte of its own behind it shows where the write ended.
    ASSERT_EQ(port_.Write("|", 1, 5000), LinkResult::kDone);
    const std::string got = ReadThrough(padEnd, '|');
    EXPECT_EQ(got.size(), c.sent + 1) << "a write of " << c.length << " bytes";
    EXPECT_EQ(got, bytes.substr(0, c.sent) + "|") << "a write of " << c.length << " bytes";
  }
}

TEST_F(SerialPortExchange, AWriteThatDoesNotDrainIsCancelledAtItsLimit) {
  OpenRecord::Reset();
  SerialPort port(&OpenRecord::Open);
  ASSERT_TRUE(port.Open(hostPort(), 9600, 'N', '8', '1'));
  SerialPort padEnd;
  ASSERT_TRUE(padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1'));
  // The line stopped, as after the pad's XOFF: nothing leaves the port.
  ASSERT_TRUE(EscapeCommFunction(OpenRecord::lastHandle, SETXOFF));
  const std::string packet = Framed("S01");
  const DWORD start = GetTickCount();
  EXPECT_EQ(port.Write(packet.data(), packet.size(), 200), LinkResult::kTimeout);
  testing::ExpectNotBefore(GetTickCount() - start, 200);
  ASSERT_TRUE(EscapeCommFunction(OpenRecord::lastHandle, SETXON));
  // No write outlives the call: once the line goes again only the next write's byte comes.
  ASSERT_EQ(port.Write("|", 1, 5000), LinkResult::kDone);
  EXPECT_EQ(Hex(ReadThrough(padEnd, '|')), Hex("|"));
}

// ---- The cap on a reply -------------------------------------------------------------------

// A reply wait far longer than any test: an exchange that ends within kHungAfterMs did not wait
// for its deadline.
constexpr DWORD kDeadlineNeverReachedMs = 600000;

struct HandCase {
  const char* name;
  size_t length;  // the whole reply packet, STX to check byte, framed and checked as a good one
  LinkResult want;
  friend std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }
};

class ReplyInShares : public SerialPortExchange, public ::testing::WithParamInterface<HandCase> {};

TEST_P(ReplyInShares, ComesWholeUpToTheCapAndNotAtAllPastIt) {
  const HandCase& c = GetParam();
  OpenHost();
  const std::string longReply = Framed("00" + std::string(c.length - 5, 'T'));
  ASSERT_EQ(longReply.size(), c.length);
  // The pad's end played by hand: the ACK, then the reply in writes of 300 bytes, so that it
  // comes in more than one read.
  std::thread padSide([&] {
    SerialPort padEnd;
    if (!padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1')) return;
    if (ReadThrough(padEnd, Framed("S95").back()).empty()) return;
    padEnd.Write(&kAck, 1, 5000);
    for (size_t at = 0; at < longReply.size(); at += 300) {
      const std::string part = longReply.substr(at, 300);
      padEnd.Write(part.data(), part.size(), 5000);
    }
    if (c.want == LinkResult::kDone) ReadThrough(padEnd, kAck);
  });
  const DWORD start = GetTickCount();
  EXPECT_EQ(Run("S95", kRunAckMs, kDeadlineNeverReachedMs), c.want);
  EXPECT_LT(GetTickCount() - start, testing::kHungAfterMs)
      << "the exchange waited for its deadline";
  padSide.join();
  if (c.want == LinkResult::kDone) {
    EXPECT_EQ(reply_.size(), longReply.size());
    EXPECT_TRUE(reply_ == longReply) << "the reply changed as it grew";
  } else {
    EXPECT_EQ(reply_.size(), 0u) << "what came of a reply past the cap is kept";
  }
  EXPECT_LE(reply_.capacity(), SerialPort::kMaxReplyBytes) << "the reply grew past the cap";
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, ReplyInShares,
    ::testing::Values(HandCase{"AsLongAsTheCap", SerialPort::kMaxReplyBytes, LinkResult::kDone},
                      HandCase{"ThreeTimesTheBuffers", 3006, LinkResult::kTooLong}),
    [](const auto& test) { return std::string(test.param.name); });

struct CapCase {
  const char* name;
  SimCommandScript script;
  LinkResult want;
  friend std::ostream& operator<<(std::ostream& os, const CapCase& c) { return os << c.name; }
};

class ReplyCap : public SerialPortExchange, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ReplyCap, EndsTheExchangeAtOnceAndKeepsNothingOfTheReply) {
  const CapCase& c = GetParam();
  pad_.SetScript("S95", c.script);
  StartPad();
  OpenHost();
  reply_ = "left from before";
  const DWORD start = GetTickCount();
  EXPECT_EQ(Run("S95", kRunAckMs, kDeadlineNeverReachedMs), c.want);
  EXPECT_LT(GetTickCount() - start, testing::kHungAfterMs)
      << "the exchange waited for its deadline";
  if (c.want == LinkResult::kDone) {
    EXPECT_EQ(reply_.size(), c.script.replyLength);
    EXPECT_TRUE(SerialPort::CheckLrc(reply_)) << "the verified reply, whole";
  } else {
    EXPECT_EQ(reply_.size(), 0u) << "nothing of a reply past the cap is handed on";
  }
  EXPECT_LE(reply_.capacity(), SerialPort::kMaxReplyBytes) << "the reply grew past the cap";
  if (c.want == LinkResult::kDone) {
    ASSERT_TRUE(pad_.WaitForHostAnswers(1, 2000));
  }
  EXPECT_EQ(Hex(pad_.HostAnswers()), c.want == LinkResult::kDone ? "06" : "")
      << "a reply given up at the cap is neither acknowledged nor refused";
  ASSERT_EQ(pad_.Packets().size(), 1u) << "one attempt only";
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, ReplyCap,
    ::testing::Values(
        CapCase{"ExactlyTheCap",
                Script([](SimCommandScript& s) { s.replyLength = SerialPort::kMaxReplyBytes; }),
                LinkResult::kDone},
        CapCase{"OneBytePastTheCap",
                Script([](SimCommandScript& s) {
                  s.replyLength = SerialPort::kMaxReplyBytes + 1;
                }),
                LinkResult::kTooLong},
        CapCase{"FiveThousandBytesFramedAndChecked",
                Script([](SimCommandScript& s) { s.replyLength = 5000; }), LinkResult::kTooLong},
        CapCase{"ABodyThatNeverEnds",
                Script([](SimCommandScript& s) { s.endlessBody = true; }), LinkResult::kTooLong},
        CapCase{"AckAfterAckInsteadOfAReply",
                Script([](SimCommandScript& s) { s.ackFlood = true; }), LinkResult::kTooLong}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SerialPortExchange, BytesThatComeAfterAWaitAreAllReadInTheirOrder) {
  SimCommandScript silent;
  silent.neverAck = true;
  pad_.SetScript("S01", silent);
  StartPad();
  OpenHost();
  EXPECT_EQ(port_.SendAndWaitAck(Framed("S01"), plain_), LinkResult::kNoAnswer);
  pad_.Stop();
  // The wait is over, but what wakes the waits may still be listening: nothing it hears is lost
  // or put out of turn.
  {
    SerialPort padEnd;
    ASSERT_TRUE(padEnd.Open(pair_.padPort(), 9600, 'N', '8', '1'));
    ASSERT_EQ(padEnd.Write("xyz", 3, 5000), LinkResult::kDone);
  }
  EXPECT_EQ(ReadThrough(port_, 'z'), "xyz");
}

TEST_F(SerialPortExchange, SendAbortSendsFiveBytesWithTheZeroCheckByte) {
  StartPad();
  OpenHost();
  EXPECT_EQ(port_.SendAbort(plain_), LinkResult::kDone) << "the pad acknowledges the abort";
  ASSERT_TRUE(pad_.WaitForPackets(1, 2000));
  EXPECT_EQ(Hex(pad_.Packets()[0].bytes), "0230330300");
  EXPECT_TRUE(pad_.Packets()[0].checkByteValid);
}

// A quit queued as the exchange begins, with no call of the control around it: the link's own
// waits hold it rather than take it back on every pass, go on to the pad's reply, and post it
// again once, with its exit code, as the exchange ends.
TEST_F(SerialPortExchange, AQuitDuringTheExchangeIsTakenOnceAndPostedAgainAtItsEnd) {
  SimCommandScript slow;
  slow.replyDelayMs = 300;
  pad_.SetScript("S20", slow);
  StartPad();
  OpenHost();
  testing::QuitWatch watch;
  ASSERT_TRUE(watch.hooked());
  ::PostQuitMessage(5);
  EXPECT_EQ(Run("S20030", kRunAckMs, 2000), LinkResult::kDone);
  EXPECT_EQ(Hex(reply_), Hex(Framed("00" + SimPadState{}.cardTrack)));
  EXPECT_EQ(watch.taken(), 1) << "times the quit was taken from the queue during the exchange";
  EXPECT_EQ(testing::TakeQueuedQuits(), std::vector<WPARAM>{5});
}

// ---- Cancels ------------------------------------------------------------------------------

class SerialPortCancel : public SerialPortExchange {
 protected:
  // The pad waits for a swipe far longer than any test runs; only an abort ends it early.
  void StartSwipingPad() {
    SimCommandScript swipe;
    swipe.replyDelayMs = 20000;
    pad_.SetScript("S20", swipe);
    StartPad();
    OpenHost();
  }

  LinkResult Swipe(CancelFlag& cancel, WaitPump& dialog, bool abortOnCancel, DWORD replyMs) {
    return port_.Exchange(Framed("S20030"), reply_, 1000, replyMs, cancel, dialog, plain_,
                          abortOnCancel);
  }
};

TEST_F(SerialPortCancel, ACancelBeforeTheAckIsOnlyCleared) {
  SimCommandScript quick;
  quick.replyDelayMs = 100;
  pad_.SetScript("S20", quick);
  StartPad();
  OpenHost();
  CancelFlag cancel{true};
  EXPECT_EQ(Swipe(cancel, plain_, true, 2000), LinkResult::kDone);
  EXPECT_FALSE(cancel) << "the cancel raised before the pad took the command is dropped";
  EXPECT_EQ(Hex(reply_), Hex(Framed("00" + SimPadState{}.cardTrack)));
  EXPECT_EQ(pad_.Packets().size(), 1u) << "no abort went out";
}

TEST_F(SerialPortCancel, AFlagCancelWhileTheReplyIsAwaitedSendsTheAbort) {
  StartSwipingPad();
  CancelFlag cancel{false};
  RaisingPump host(cancel);
  EXPECT_EQ(Swipe(cancel, host, true, 20000), LinkResult::kDone);
  EXPECT_FALSE(cancel) << "the cancel acted on is cleared";
  EXPECT_EQ(Hex(reply_), Hex(Framed("03"))) << "the pad's status 03 reply ends the command";
  const std::vector<SimPacket> packets = pad_.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(Hex(packets[1].bytes), "0230330300") << "the abort packet";
}

TEST_F(SerialPortCancel, AFlagCancelWithoutAbortOnCancelIsOnlyCleared) {
  SimCommandScript slow;
  slow.replyDelayMs = 300;
  pad_.SetScript("S20", slow);
  StartPad();
  OpenHost();
  CancelFlag cancel{false};
  RaisingPump host(cancel);
  EXPECT_EQ(Swipe(cancel, host, false, 2000), LinkResult::kDone);
  EXPECT_GT(host.passes(), 0);
  EXPECT_FALSE(cancel) << "the cancel is cleared";
  EXPECT_EQ(Hex(reply_), Hex(Framed("00" + SimPadState{}.cardTrack))) << "the pad decided";
  EXPECT_EQ(pad_.Packets().size(), 1u) << "no abort went out";
}

// The host's side while the reply is awaited on a worker thread: its first pass tells the
// control's thread, which then raises the cancel flag without waking the wait.
class SignallingPump : public WaitPump {
 public:
  explicit SignallingPump(HANDLE waitBegun) : waitBegun_(waitBegun) {}
  bool Pump() override {
    PumpPendingMessages();
    if (!signalled_) SetEvent(waitBegun_);
    signalled_ = true;
    return false;
  }
  bool HasCancelButton() const override { return false; }

 private:
  HANDLE waitBegun_;
  bool signalled_ = false;
};

TEST_F(SerialPortCancel, AFlagRaisedOnAnotherThreadIsHeardWhileTheReplyIsAwaited) {
  // The pad's reply comes sooner than a wait would sleep if nothing but the pad could wake it.
  SimCommandScript swipe;
  swipe.replyDelayMs = kLongestSleepMilliseconds * 4 / 5;
  pad_.SetScript("S20", swipe);
  StartPad();
  OpenHost();
  CancelFlag cancel{false};
  ScopedHandle waitBegun(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  SignallingPump host(waitBegun.get());
  std::thread controlThread([&] {
    if (WaitForSingleObject(waitBegun.get(), 10000) == WAIT_OBJECT_0) cancel = true;
  });
  EXPECT_EQ(Swipe(cancel, host, true, 5000), LinkResult::kDone);
  controlThread.join();
  EXPECT_EQ(Hex(reply_), Hex(Framed("03"))) << "the abort went out before the pad's own reply";
  EXPECT_FALSE(cancel) << "the cancel acted on is cleared";
}

// The processing dialog, pressed by the operator once the reply is awaited: the link pumps the
// dialog only then, so the click goes in on the first of those passes.
class ClickingDialog : public WaitPump {
 public:
  explicit ClickingDialog(ProcessingDialog& dialog) : dialog_(dialog) {}
  bool Pump() override {
    if (!clicked_) {
      clicked_ = true;
      HWND button = ::GetDlgItem(dialog_.m_hWnd, IDCANCEL);
      ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      ::PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    return dialog_.Pump();
  }
  bool HasCancelButton() const override { return dialog_.HasCancelButton(); }

 private:
  ProcessingDialog& dialog_;
  bool clicked_ = false;
};

// The processing dialog while the host raises its cancel flag: on the first pass of the reply
// wait the flag goes up, and when click is set the operator presses Cancel at the same time. Its
// sleeps between passes are short, so that first pass comes well before the pad's reply.
class FlagAndDialog : public WaitPump {
 public:
  FlagAndDialog(ProcessingDialog& dialog, CancelFlag& flag, bool click)
      : dialog_(dialog), flag_(flag), click_(click) {}
  bool Pump() override {
    if (passes_++ == 0) {
      flag_ = true;
      if (click_) ::SendMessageA(::GetDlgItem(dialog_.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
    }
    return dialog_.Pump();
  }
  bool HasCancelButton() const override { return dialog_.HasCancelButton(); }
  DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) override {
    return WaitPump::WaitForWork(events, count, std::min<DWORD>(milliseconds, 5));
  }

 private:
  ProcessingDialog& dialog_;
  CancelFlag& flag_;
  bool click_;
  int passes_ = 0;
};

TEST_F(SerialPortCancel, WhileTheDialogIsUpOnlyItsButtonCancelsAndItClearsTheFlag) {
  SimCommandScript slow;
  slow.replyDelayMs = 300;
  pad_.SetScript("S20", slow);
  StartPad();
  OpenHost();
  ProcessingDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));  // hidden, as below
  const struct {
    const char* name;
    bool click;
    std::string wantReplyBody;
    size_t wantPackets;  // the command, and the abort when one went out
    bool wantFlag;
  } cases[] = {
      {"button and flag", true, "03", 2, false},
      {"flag alone", false, "00" + SimPadState{}.cardTrack, 1, true},
  };
  size_t packetsBefore = 0;
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    FlagAndDialog host(dialog, cancel, c.click);
    EXPECT_EQ(Swipe(cancel, host, true, 5000), LinkResult::kDone) << c.name;
    EXPECT_EQ(Hex(reply_), Hex(Framed(c.wantReplyBody))) << c.name;
    EXPECT_EQ(cancel.load(), c.wantFlag)
        << c.name << ": the button's press clears the flag; the flag alone is not heard";
    ASSERT_TRUE(pad_.WaitForPackets(packetsBefore + c.wantPackets, 2000)) << c.name;
    const std::vector<SimPacket> packets = pad_.Packets();
    EXPECT_EQ(packets.size() - packetsBefore, c.wantPackets) << c.name;
    if (c.wantPackets == 2) {
      EXPECT_EQ(Hex(packets.back().bytes), "0230330300") << c.name << ": the abort packet";
    }
    packetsBefore = packets.size();
  }
}

TEST_F(SerialPortCancel, TheDialogsCancelButtonSendsTheAbortWhateverAbortOnCancelSays) {
  StartSwipingPad();
  ProcessingDialog dialog;
  // Left hidden: the button works the same, and without a window manager Wine takes two
  // seconds to hide a shown window when it is destroyed.
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));
  ClickingDialog operatorAtTheDialog(dialog);
  CancelFlag cancel{true};  // raised by the host too: the button's press clears it
  EXPECT_EQ(Swipe(cancel, operatorAtTheDialog, false, 20000), LinkResult::kDone);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(Hex(reply_), Hex(Framed("03")));
  const std::vector<SimPacket> packets = pad_.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(Hex(packets[1].bytes), "0230330300") << "the abort packet";
  char caption[32] = {};
  ::GetWindowTextA(::GetDlgItem(dialog.m_hWnd, IDCANCEL), caption, sizeof caption);
  EXPECT_STREQ(caption, "Cancel Sent") << "the operator's press went through the dialog";
}

}  // namespace
}  // namespace quillet
