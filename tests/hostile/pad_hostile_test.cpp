// The hostile PIN pad catalogue: one row per way a pad misbehaves, each run through the real
// control (ProcessCanadianTransaction through IDispatch) against the simulated pad on a
// null-modem pair and the simulated server in-process, then a normal sale on the same control.
#include "control/quillet_ctrl.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/scoped_handle.h"
#include "pinpad/serial_port.h"
#include "security/passphrase_setting.h"
#include "tests/control/control_host.h"
#include "tests/control/control_test_support.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"
#include "tools/pinpad/simulated_pin_pad.h"

namespace quillet {
namespace {

using testing::Field;
using testing::PumpUntil;

constexpr const char* kPassphrase = cipher_vectors::kPassphrase;
constexpr char kTrace[] = "hostile lane";
// The card number of the simulated pad's card: no response may carry it whole.
constexpr char kCardNumber[] = "0123456789012345";
constexpr char kRequestSequence[] = "0010011230";

// The control's own waits, as docs/integration.md gives them: a second for the pad's ACK, and a
// command's reply time plus 1.5 s for its reply. Every step before the one that misbehaves is answered at
// once, so a row's limit is that step's.
constexpr DWORD kAckWaitMs = 1000;
constexpr DWORD kReplyGraceMs = 1500;
constexpr DWORD kSerialNoLimitMs = kAckWaitMs + 1000 + kReplyGraceMs;
constexpr DWORD kSwipeLimitMs = kAckWaitMs + 20000 + kReplyGraceMs;
constexpr DWORD kAnalyzeLimitMs = kAckWaitMs + 1000 + kReplyGraceMs;
// A pad that goes on past the reply cap is given up at the byte after it: at the line's 960
// bytes a second, a little over a second after the ACK.
constexpr DWORD kPastTheCapLimitMs =
    kAckWaitMs + (SerialPort::kMaxReplyBytes + 1) * 1000 / 960;
// Added to a row's limit before the row fails: generous, for a loaded machine. The limit guards
// against a control that hangs; how soon a row ends is for the benchmarks.
constexpr DWORD kMarginMs = 10000;

constexpr short kSynchronous = 1;
constexpr short kThreaded = 2;
const std::vector<short> kSynchronousOnly = {kSynchronous};
const std::vector<short> kBothWays = {kSynchronous, kThreaded};

std::string SaleRequest(int comPort, unsigned short serverPort, const std::string& sequenceNo) {
  return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(serverPort) + "</IpPort><ComPort>" + std::to_string(comPort) +
         "</ComPort><MerchantID>70123456</MerchantID><TranCode>Sale</TranCode>"
         "<TranType>Debit</TranType><Amount><Purchase>12.50</Purchase></Amount><SequenceNo>" +
         sequenceNo + "</SequenceNo></Transaction></TStream>";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t ReceiptLineCount(const std::string& response) {
  size_t count = 0;
  while (Field(response, "Line" + std::to_string(count + 1)) != "<missing>") ++count;
  return count;
}

// A call that does not come back is caught here: a margin past the point where its row fails, the
// program ends, naming the row and the limit, rather than wait for the test run's own timeout.
class HangGuard {
 public:
  HangGuard(const std::string& row, DWORD limitMs)
      : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, row, limitMs] {
      if (WaitForSingleObject(done_.get(), limitMs + 2 * kMarginMs) != WAIT_TIMEOUT) return;
      std::fprintf(stderr,
                   "hostile pad row \"%s\" hung: no answer within its limit of %lu ms and twice "
                   "the margin of %lu ms\n",
                   row.c_str(), static_cast<unsigned long>(limitMs),
                   static_cast<unsigned long>(kMarginMs));
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    });
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard() {
    SetEvent(done_.get());
    thread_.join();
  }

 private:
  ScopedHandle done_;
  std::thread thread_;
};

// What one call came to, and what the server saw of it.
struct Outcome {
  std::string response;
  DWORD tookMs = 0;
  std::vector<ConnectionRecord> server;
};

// ---- the catalogue ----

struct HostilePad {
  const char* code;  // the command the pad misbehaves on
  const char* name;  // what it does
  std::function<void(SimCommandScript&)> script;
  std::vector<short> modes;  // ProcessControl: 1 synchronous, 2 threaded (the event's answer)
  const char* returnCode;    // VornReturnCode
  const char* cmdStatus;
  const char* text;          // TextResponse
  DWORD limitMs;             // the documented limit it ends within; past it and the margin, fails
  std::function<void(const Outcome&)> more;
};

using Script = SimCommandScript;

auto NoReceipt() {
  return [](const Outcome& o) {
    EXPECT_EQ(ReceiptLineCount(o.response), 0u) << "no card was accepted";
  };
}

// A failure after the swipe: the customer's receipt says the sale did not happen.
auto NotCompletedReceipt() {
  return [](const Outcome& o) {
    EXPECT_EQ(ReceiptLineCount(o.response), 10u);
    EXPECT_EQ(Field(o.response, "Line10"), "   TRANSACTION NOT COMPLETED");
  };
}

// The commands: S01 the reset, S95 the serial number, S20 the swipe, S70 the PIN entry, S71 the
// check of the server's reply (after the server approved).
const HostilePad kHostilePads[] = {
    {"S01", "never acknowledges", [](Script& s) { s.neverAck = true; }, kSynchronousOnly,
     "003055", "Error", "NO Response from PinPad.", kAckWaitMs, NoReceipt()},
    {"S01", "refuses every packet with NAK", [](Script& s) { s.nakPackets = 1000000; },
     kSynchronousOnly, "003055", "Error", "NAK Error from PinPad.", kAckWaitMs, NoReceipt()},
    {"S01", "answers with the serial-number reply in place of its ACK",
     [](Script& s) { s.answerAs = "S95"; }, kSynchronousOnly, "003055", "Error",
     "NAK Error from PinPad.", kAckWaitMs, NoReceipt()},
    {"S95", "never acknowledges", [](Script& s) { s.neverAck = true; }, kSynchronousOnly,
     "003055", "Error", "NO Response from PinPad.", kAckWaitMs, NoReceipt()},
    {"S95", "acknowledges and never replies", [](Script& s) { s.silentAfterAck = true; },
     kSynchronousOnly, "003055", "Error", "Timeout Waiting for PinPad.", kSerialNoLimitMs,
     NoReceipt()},
    {"S95", "sends every reply and retransmission with a bad check byte",
     [](Script& s) { s.badCheckReplies = 1000000; }, kSynchronousOnly, "003055", "Error",
     "NAK Error from PinPad.", kSerialNoLimitMs, NoReceipt()},
    {"S95", "sends its replies without their STX", [](Script& s) { s.withoutStx = true; },
     kSynchronousOnly, "003055", "Error", "NAK Error from PinPad.", kSerialNoLimitMs,
     NoReceipt()},
    {"S95", "sends a reply of 5000 bytes, framed and checked",
     [](Script& s) { s.replyLength = 5000; }, kSynchronousOnly, "003055", "Error",
     "Packet Error from PinPad.", kSerialNoLimitMs, NoReceipt()},
    // The track in the serial number's place: the merchant check fails, and the track is not
    // handed to the POS.
    {"S95", "answers with the card read's reply", [](Script& s) { s.answerAs = "S20"; },
     kSynchronousOnly, "003066", "Error",
     "The MerchantId Supplied does NOT match the PinPad SerialNo.", kSerialNoLimitMs,
     NoReceipt()},
    {"S20", "sends a body that never ends", [](Script& s) { s.endlessBody = true; }, kBothWays,
     "003055", "Error", "Packet Error from PinPad.", kPastTheCapLimitMs, NoReceipt()},
    // The serial number in the track's place has no service code: the POS is told to take the
    // card another way, and gets the serial number as the track.
    {"S20", "answers with the serial-number reply", [](Script& s) { s.answerAs = "S95"; },
     kSynchronousOnly, "003067", "Error", "Not a Canadian Debit Card.", kSwipeLimitMs,
     [](const Outcome& o) {
       EXPECT_EQ(Field(o.response, "Track2"), SimPadState{}.serialNumber);
       EXPECT_EQ(ReceiptLineCount(o.response), 0u);
     }},
    {"S70", "sends ACK after ACK instead of a reply", [](Script& s) { s.ackFlood = true; },
     kBothWays, "003055", "Error", "Packet Error from PinPad.", kPastTheCapLimitMs,
     NotCompletedReceipt()},
    // The server approved and the pad could not be heard out: the approval is reversed.
    {"S71", "sends a reply of 5000 bytes, framed and checked",
     [](Script& s) { s.replyLength = 5000; }, kBothWays, "003055", "Error",
     "Packet Error from PinPad.", kAnalyzeLimitMs,
     [](const Outcome& o) {
       NotCompletedReceipt()(o);
       ASSERT_EQ(o.server.size(), 2u) << "the sale and its reversal";
       EXPECT_EQ(o.server[1].canadian.tranCode, "ReverseSale");
       EXPECT_EQ(Field(o.response, "AuthCode"), "<missing>");
     }},
};

class HostilePadCatalogue : public ::testing::Test {
 protected:
  HostilePadCatalogue() : pair_(testing::kFirstTestPort) {}

  void SetUp() override {
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  }

  std::unique_ptr<PayServer> Serve() {
    auto server = std::make_unique<PayServer>();
    EXPECT_TRUE(server->Start(kPassphrase, PayServerScript{})) << server->GetErrorText();
    return server;
  }

  std::unique_ptr<SimulatedPinPad> StartPad(const char* code, const SimCommandScript* script) {
    auto pad = std::make_unique<SimulatedPinPad>();
    if (script != nullptr) pad->SetScript(code, *script);
    EXPECT_TRUE(pad->Start(pair_.padPort())) << pad->GetErrorText();
    return pad;
  }

  // One sale on host's control, synchronous or threaded; a threaded one's answer is its event.
  Outcome Sell(testing::Host& host, PayServer& server, short mode, const std::string& sequenceNo,
               const std::string& row, DWORD limitMs) {
    const std::string request = SaleRequest(pair_.hostPort(), server.Port(), sequenceNo);
    const size_t eventsBefore = host.sink->events.size();
    Outcome outcome;
    HangGuard guard(row, limitMs);
    const DWORD start = GetTickCount();
    outcome.response = host.ProcessCanadianTransaction(request, mode, kTrace);
    if (mode == kThreaded) {
      EXPECT_EQ(Field(outcome.response, "VornReturnCode"), "003014") << row;
      // The guard ends a call that never answers; this waits as long as it may.
      PumpUntil([&] { return !host.ctrl->Busy && host.sink->events.size() > eventsBefore; },
                INFINITE);
      outcome.response = host.sink->events.back();
      EXPECT_EQ(host.sink->events.size(), eventsBefore + 1) << row << ": exactly one event";
    } else {
      EXPECT_EQ(host.sink->events.size(), eventsBefore) << row << ": a synchronous call fires none";
    }
    outcome.tookMs = GetTickCount() - start;
    EXPECT_FALSE(host.ctrl->Busy) << row << ": the call ended its busy period";
    return outcome;
  }

  testing::SerialPair pair_;
};

std::string RowName(const HostilePad& row, short mode) {
  return std::string(row.code) + " " + row.name +
         (mode == kThreaded ? " (threaded)" : " (synchronous)");
}

TEST_F(HostilePadCatalogue, EveryRowEndsInTimeWithItsAnswerAndLeavesTheControlUsable) {
  for (const HostilePad& row : kHostilePads) {
    for (short mode : row.modes) {
      const std::string name = RowName(row, mode);
      SCOPED_TRACE(name);
      testing::Host host;
      Outcome o;
      {
        auto server = Serve();
        SimCommandScript script;
        row.script(script);
        auto pad = StartPad(row.code, &script);
        o = Sell(host, *server, mode, kRequestSequence, name, row.limitMs);
        pad->Stop();
        server->Stop();
        o.server = server->Records();
      }
      EXPECT_LE(o.tookMs, row.limitMs + kMarginMs)
          << name << " took " << o.tookMs << " ms, past its limit of " << row.limitMs
          << " ms and the margin of " << kMarginMs << " ms";
      EXPECT_EQ(Field(o.response, "VornReturnCode"), row.returnCode) << o.response;
      EXPECT_EQ(Field(o.response, "CmdStatus"), row.cmdStatus);
      EXPECT_EQ(Field(o.response, "TextResponse"), row.text);
      // A synchronous call hands back a reply of the server's as it is; an event always carries
      // the host's trace.
      if (mode == kThreaded) {
        EXPECT_EQ(Field(o.response, "UserTraceData"), kTrace) << "the event's trace";
      }
      EXPECT_FALSE(Contains(o.response, kCardNumber)) << "the card number reached the POS";
      for (const char* secret : {"<PINBlock>", "<MACValue>", "<MACKey>", "<PINKey>",
                                 "<FIELDKey>"}) {
        EXPECT_FALSE(Contains(o.response, secret)) << "the response carries " << secret;
      }
      if (row.more) row.more(o);

      // The same control, and the same port with the pad behaving again: nothing the hostile
      // pad left on the line or in the control spoils the next sale.
      auto server = Serve();
      auto pad = StartPad(row.code, nullptr);
      const Outcome next = Sell(host, *server, kSynchronous, Field(o.response, "SequenceNo"),
                                name + ", the next sale", kSwipeLimitMs);
      EXPECT_EQ(Field(next.response, "VornReturnCode"), "000000") << next.response;
      EXPECT_EQ(Field(next.response, "CmdStatus"), "Approved");
      pad->Stop();
      server->Stop();
    }
  }
}

}  // namespace
}  // namespace quillet
