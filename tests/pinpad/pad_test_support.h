// What the PIN pad tests share: a fixture with a null-modem pair and a simulated pad, pumps that
// play the operator, an opener that counts the devices opened, packets written as hexadecimal.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/wait_pump.h"
#include "pinpad/serial_port.h"
#include "tests/pinpad/serial_pair.h"
#include "tests/support/hex_text.h"
#include "tools/pinpad/simulated_pin_pad.h"
#include "ui/message_pump.h"

namespace quillet::testing {

// Pairs of this program start here; other programs in the prefix claim theirs from elsewhere.
inline constexpr int kFirstTestPort = 100;

// The link's waits, shortened so that a timeout costs the tests little.
constexpr LinkTimings ShortTimings() {
  LinkTimings timings;
  timings.ackWaitMs = 300;
  timings.replyGraceMs = 100;
  return timings;
}

// A wait's limit is part of what it does: its result never comes before the limit. Only far
// beyond it does the test call the wait hung; how soon after the limit it ends is for the
// benchmarks.
inline constexpr DWORD kHungAfterMs = 10000;
inline void ExpectNotBefore(DWORD tookMs, DWORD limitMs) {
  EXPECT_GE(tookMs, limitMs) << "the wait ended before its limit of " << limitMs << " ms";
  EXPECT_LT(tookMs, limitMs + kHungAfterMs) << "the wait hung: " << tookMs << " ms";
}

inline std::string Hex(const std::string& bytes) {
  return ToHex(std::vector<BYTE>(bytes.begin(), bytes.end()));
}

// A packet as it goes on the wire: STX, body, ETX and the check byte.
inline std::string Framed(const std::string& body) {
  std::string packet = std::string(1, kStx) + body + kEtx;
  SerialPort::AppendLrc(packet);
  return packet;
}

// The host's side of a wait without the processing dialog: no Cancel button; on its first pass
// it raises the flag, as a host handler calling CancelRequest would. The link calls this pump
// only while the reply is awaited, so the flag goes up exactly then.
class RaisingPump : public WaitPump {
 public:
  explicit RaisingPump(CancelFlag& flag) : flag_(flag) {}
  bool Pump() override {
    PumpPendingMessages();
    if (passes_++ == 0) flag_ = true;
    return false;
  }
  bool HasCancelButton() const override { return false; }
  int passes() const { return passes_; }

 private:
  CancelFlag& flag_;
  int passes_ = 0;
};

// Counts the devices the code under test opens, and opens them for real. Wine does not refuse a
// second open of a COM port as Windows does, so whether a handle was closed is asked of the
// handle itself.
struct OpenRecord {
  static inline int count = 0;
  static inline std::string lastName;
  static inline HANDLE lastHandle = INVALID_HANDLE_VALUE;
  static void Reset() {
    count = 0;
    lastName.clear();
    lastHandle = INVALID_HANDLE_VALUE;
  }
  static HANDLE WINAPI Open(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile) {
    ++count;
    lastName = name;
    lastHandle = ::CreateFileA(name, access, share, security, disposition, flags, templateFile);
    return lastHandle;
  }
  // A device that is not there (or taken by another program).
  static HANDLE WINAPI Refuse(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                              HANDLE) {
    ++count;
    lastName = name;
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The handle no longer names a COM port. Its number may have been handed out again since
  // (the simulated pad in this process makes an event for every read), but not to a port.
  static bool Closed(HANDLE handle) {
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_CHAR;
  }
  static bool LastHandleClosed() { return Closed(lastHandle); }
};

// Every test gets a pair of its own and a simulated pad on its far end, started by the test
// once it has been scripted.
class PadPairTest : public ::testing::Test {
 protected:
  PadPairTest() : pair_(kFirstTestPort) {}

  void SetUp() override { ASSERT_TRUE(pair_.ok()) << pair_.error(); }

  void StartPad() { ASSERT_TRUE(pad_.Start(pair_.padPort())) << pad_.GetErrorText(); }

  // The bodies of the packets the pad received, in order, as hexadecimal.
  std::vector<std::string> ReceivedHex() const {
    std::vector<std::string> hex;
    for (const SimPacket& packet : pad_.Packets()) hex.push_back(Hex(packet.bytes));
    return hex;
  }

  int hostPort() const { return pair_.hostPort(); }

  // Takes in whatever a pad of an earlier case still had on its way through the pty pair, until
  // the line has been quiet for a while (5 s at the most), so that it cannot arrive in the middle
  // of the next case's command.
  void QuietLine() {
    SerialPort host;
    ASSERT_TRUE(host.Open(hostPort(), 9600, 'N', '8', '1'));
    const DWORD start = ::GetTickCount();
    DWORD lastByte = start;
    while (::GetTickCount() - lastByte < 300 && ::GetTickCount() - start < 5000) {
      host.WaitForInput(50);
      if (host.Read(-1) > 0) lastByte = ::GetTickCount();
    }
  }

  SerialPair pair_;
  SimulatedPinPad pad_;
  PlainWaitPump plain_;
};

}  // namespace quillet::testing
