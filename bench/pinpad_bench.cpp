// B5 PIN pad: one command round trip against the simulated pad on a null-modem pair, next to a
// floor program that does the same on the wire with blocking calls. Two commands: S01 (reset),
// which the pad only acknowledges, and S95 (the serial number), which it answers.
//
//   bench_pinpad ROUNDS   the control's PinPad and the floor interleaved, ROUNDS of each for
//                         each command
//
// Both open the port for the command and close it after, as every PIN pad command of the
// control does; both send the packet and take the pad's ACK, and for S95 read its reply to the
// check byte and acknowledge it. The floor does nothing else: what the control costs beyond it
// is its own (overlapped I/O, its waits, the purge, the checks, the pumping). A third program,
// the floor with each call overlapped and waited for at once, shows what overlapped I/O costs
// by itself (under Wine, a trip to the wineserver for every read and write). What each takes is
// also set beside the time the command's bytes would take on a real pad's line at 9600 baud.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pinpad/pin_pad.h"
#include "pinpad/serial_port.h"
#include "tests/pinpad/serial_pair.h"
#include "tools/pinpad/simulated_pin_pad.h"
#include "ui/message_pump.h"

namespace quillet::bench {
namespace {

// Pairs of this program start here, away from the tests' own.
constexpr int kFirstBenchPort = 200;
// How long the floor's read waits for a first byte before it gives up.
constexpr DWORD kFloorReadLimitMs = 3000;

// The port opened as the control opens it (9600 8N1, DTR and RTS on), for blocking I/O or
// overlapped: a read waits until it has all it asked for, or kFloorReadLimitMs.
HANDLE OpenFloor(int port, bool overlapped) {
  char name[16];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
  const HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  DCB line = {};
  line.DCBlength = sizeof line;
  GetCommState(handle, &line);
  line = {};
  line.DCBlength = sizeof line;
  line.BaudRate = 9600;
  line.fBinary = TRUE;
  line.fDtrControl = DTR_CONTROL_ENABLE;
  line.fRtsControl = RTS_CONTROL_ENABLE;
  line.ByteSize = 8;
  line.Parity = NOPARITY;
  line.StopBits = ONESTOPBIT;
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kFloorReadLimitMs;
  if (!SetCommTimeouts(handle, &timeouts) || !SetCommState(handle, &line)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// A floor's reads and writes: blocking, or overlapped and waited for at once.
struct FloorPort {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;

  bool Finish(BOOL started, DWORD& count) {
    if (started) return true;
    return event != nullptr && GetLastError() == ERROR_IO_PENDING &&
           GetOverlappedResult(handle, &record, &count, TRUE);
  }
  bool Read(char* into, DWORD length, DWORD& count) {
    record = {};
    record.hEvent = event;
    return Finish(ReadFile(handle, into, length, &count, event ? &record : nullptr), count);
  }
  bool Write(const char* bytes, DWORD length) {
    record = {};
    record.hEvent = event;
    DWORD count = 0;
    return Finish(WriteFile(handle, bytes, length, &count, event ? &record : nullptr), count) &&
           count == length;
  }

  OVERLAPPED record = {};
};

// One command the plainest way: open, write the packet, read the ACK, and unless wantReply is
// empty read the reply to its check byte and acknowledge it; close.
bool FloorRoundTrip(int port, const std::string& packet, const std::string& wantReply,
                    bool overlapped) {
  FloorPort floor;
  floor.handle = OpenFloor(port, overlapped);
  if (floor.handle == INVALID_HANDLE_VALUE) return false;
  if (overlapped) floor.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE handle = floor.handle;
  DWORD count = 0;
  char ack = 0;
  bool ok = floor.Write(packet.data(), static_cast<DWORD>(packet.size())) &&
            floor.Read(&ack, 1, count) && count == 1 && ack == kAck;
  std::string reply;
  bool etxSeen = false;
  bool complete = wantReply.empty();
  while (ok && !complete) {
    // What has come, or else one byte, waited for.
    char buffer[256];
    DWORD errors = 0;
    COMSTAT status = {};
    DWORD want = 1;
    if (ClearCommError(handle, &errors, &status) && status.cbInQue > 0) {
      want = std::min<DWORD>(status.cbInQue, sizeof buffer);
    }
    ok = floor.Read(buffer, want, count) && count > 0;
    for (DWORD i = 0; ok && i < count && !complete; ++i) {
      reply.push_back(buffer[i]);
      complete = etxSeen;
      etxSeen = etxSeen || buffer[i] == kEtx;
    }
  }
  ok = ok && (wantReply.empty() ||
              (SerialPort::CheckLrc(reply) && reply == wantReply && floor.Write(&kAck, 1)));
  CloseHandle(handle);
  if (floor.event != nullptr) CloseHandle(floor.event);
  return ok;
}

// A fresh PinPad for the command, as the debit flow uses them.
bool ControlRoundTrip(int port, WaitPump& plain, const std::string& code,
                      const std::string& wantSerial) {
  PinPad pad(plain);
  if (code == "S01") return pad.ResetPad(port);
  return pad.GetSerialNo(port) && pad.replyData == wantSerial;
}

// ROUNDS of the command by each, interleaved; one result line.
int Measure(int port, const std::string& code, const std::string& wantReply, int rounds) {
  const SimPadState state;
  const std::string packet = BuildCommandPacket(code, "");
  PlainWaitPump plain;
  // The control, the floor, the floor with overlapped calls.
  std::vector<double> samples[3];
  int failures = 0;
  for (int round = -10; round < rounds; ++round) {  // ten rounds of warm-up
    // Each goes first in turn, so none always finds the machine in another's wake.
    for (int turn = 0; turn < 3; ++turn) {
      const int who = (round + 30 + turn) % 3;
      const double start = NowMs();
      const bool ok = who == 0 ? ControlRoundTrip(port, plain, code, state.serialNumber)
                               : FloorRoundTrip(port, packet, wantReply, who == 2);
      const double took = NowMs() - start;
      if (!ok) ++failures;
      if (round >= 0) samples[who].push_back(took);
    }
  }
  const Spread c = SpreadOf(samples[0]);
  const Spread f = SpreadOf(samples[1]);
  const Spread o = SpreadOf(samples[2]);
  // What the command's bytes take on a real pad's line at 9600 baud, ten bits a byte (start,
  // eight data, stop): the packet and its ACK, and the reply and its ACK where there is one.
  const size_t lineBytes = packet.size() + 1 + (wantReply.empty() ? 0 : wantReply.size() + 1);
  const double lineMs = lineBytes * 10 * 1000.0 / 9600;
  JsonLine("B5")
      .Add("rounds", rounds)
      .Add("command", code)
      .Add("control_median_ms", c.median)
      .Add("control_p95_ms", c.p95)
      .Add("floor_median_ms", f.median)
      .Add("floor_p95_ms", f.p95)
      .Add("overlapped_floor_median_ms", o.median)
      .Add("overlapped_floor_p95_ms", o.p95)
      .Add("ratio_median", c.median / f.median)
      .Add("ratio_p95", c.p95 / f.p95)
      .Add("overlapped_ratio_median", c.median / o.median)
      .Add("overlapped_ratio_p95", c.p95 / o.p95)
      .Add("line_bytes", static_cast<double>(lineBytes))
      .Add("line_ms", lineMs)
      .Add("line_ratio_median", (c.median + lineMs) / (f.median + lineMs))
      .Add("line_ratio_p95", (c.p95 + lineMs) / (f.p95 + lineMs))
      .Add("failures", failures)
      .Print();
  return failures;
}

int Run(int rounds) {
  testing::SerialPair pair(kFirstBenchPort);
  if (!pair.ok()) {
    std::fprintf(stderr, "bench_pinpad: %s\n", pair.error().c_str());
    return 1;
  }
  SimulatedPinPad pad;
  if (!pad.Start(pair.padPort())) {
    std::fprintf(stderr, "bench_pinpad: %s\n", pad.GetErrorText().c_str());
    return 1;
  }
  const SimPadState state;
  std::string serialReply = std::string(1, kStx) + "00" + state.serialNumber + kEtx;
  SerialPort::AppendLrc(serialReply);
  const int failures = Measure(pair.hostPort(), "S01", "", rounds) +
                       Measure(pair.hostPort(), "S95", serialReply, rounds);
  pad.Stop();
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: bench_pinpad ROUNDS\n");
    return 2;
  }
  return quillet::bench::Run(std::atoi(argv[1]));
}
