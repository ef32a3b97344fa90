// SerialPort: the link to the PIN pad on a COM port, with its packet framing and acknowledgements.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "core/pad_packet.h"
#include "exchange/elapsed_ticks.h"
#include "framework/scoped_handle.h"
#include "framework/wait_pump.h"

namespace quillet {

// The packets this link carries, their check byte and the ACK and NAK that answer them are
// core/pad_packet.h's; a reply is put together from what the link reads, and judged, by
// core/pad_reply_assembler.h's PadReplyAssembler.

// What a sending operation of the link ends with.
enum class LinkResult : int {
  kDone = 0,        // acknowledged (and for Exchange, a verified reply received and acknowledged)
  kRefused = 1,     // a byte other than ACK came, three replies failed their check, or a write failed
  kTimeout = 5,     // the write did not drain in time, or no verified reply came by the deadline
  kNoAnswer = 6,    // nothing at all came back within the ACK wait
  kTooLong = 7,     // the reply went on past SerialPort::kMaxReplyBytes without being verified
};

// The link's own waits. The product keeps these values; tests shorten them.
struct LinkTimings {
  DWORD ackWaitMs = 1000;     // the single-ACK wait of SendAndWaitAck and SendAbort
  DWORD replyGraceMs = 1500;  // added to a command's reply timeout to make the reply deadline
  DWORD writeDrainMs = 5000;  // how long a write may take to leave the transmit queue
};

// One port for one PIN pad command: construct, Open, one Exchange or SendAndWaitAck, destroy (the
// destructor closes the port and wipes both buffers, which carry card tracks and PIN blocks).
// Everything runs on the calling thread. Every wait pumps the thread's messages once per pass
// through plain, a pump without a Cancel button, so that a press of the processing dialog's
// Cancel during those waits stays with the dialog until the reply wait takes it; between passes
// it sleeps until a byte arrives, input comes for the thread, a cancel flag that another thread
// may raise is raised, or its limit.
//
// What wakes the waits is a one-byte read, started when a wait sleeps with nothing received and
// left pending until a byte comes or the port closes. The byte it takes counts as the first of
// those waiting: BytesWaiting and Read give it first, PurgeInput discards it.
class SerialPort {
 public:
  // The platform's CreateFileA; another function lets a test see which devices are opened.
  using OpenFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                       HANDLE);
  // The platform's SetCommState; another function lets a test see the line settings handed to
  // the driver, which a driver need not report back as they were given.
  using SetStateFunction = BOOL(WINAPI*)(HANDLE, LPDCB);

  static constexpr size_t kBufferSize = 1024;
  // Largest count a single Read returns.
  static constexpr int kMaxRead = 1023;
  // The most an Exchange keeps of a reply, STX to check byte. The longest reply of the pad's
  // commands (a PIN entry with its tip, a card track) is under a hundred bytes; a pad that sends
  // more than the link's buffers hold without a reply that checks (a body that never ends, ACK
  // after ACK, a packet far too long) is not listened to any longer.
  static constexpr size_t kMaxReplyBytes = kBufferSize;

  explicit SerialPort(OpenFunction open = &::CreateFileA,
                      SetStateFunction setState = &::SetCommState);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  virtual ~SerialPort();

  // Opens COM port (1..255) for exclusive overlapped I/O with the given line settings: baud 300,
  // 1200, 2400 or 9600; parity 'N', 'E' or 'O' in either case; dataBits '7' or '8'; stopBits
  // '1' or '2'. Binary mode, DTR and RTS on, no flow control, reads that return at once with
  // what has come. An open port is closed first. A failed Open always leaves the port closed.
  bool Open(int port, int baud, char parity, char dataBits, char stopBits);
  // Closes the port; closing a closed port succeeds. When the platform refuses, the handle is
  // kept and the result is false.
  bool Close();
  bool IsOpen() const { return handle_.valid(); }

  // Writes up to 1024 bytes (a longer text is cut to 1023) and waits until the driver's transmit
  // queue is empty, at most timeoutMs. A write still pending at the limit is cancelled.
  LinkResult Write(const char* bytes, size_t length, DWORD timeoutMs);
  // Reads what has already arrived, at most maxBytes (-1: all of it, up to 1023), into the start
  // of the read buffer. The count read; 0 when nothing waits or the driver reported a line error
  // (which the status call clears, so the next read goes on normally).
  int Read(int maxBytes);
  const char* ReadBuffer() const { return readBuffer_; }
  // Received bytes waiting in the driver.
  DWORD BytesWaiting();
  // Discards whatever the driver has received.
  void PurgeInput();
  // Sleeps until a byte arrives (at once when one is there) or milliseconds pass, pumping
  // nothing: for a thread without windows that serves the port, such as the simulated pad's.
  void WaitForInput(DWORD milliseconds);
  // Sends one byte ahead of anything queued for output.
  bool SendImmediate(char byte);
  // What the driver has set on the open port now, read back from it.
  bool QueryLineSettings(DCB& settings) const;

  // The latest reply deadline of an Exchange, in ms after the pad's ACK. The elapsed count of the
  // tick counter never passes MAXDWORD - 1 (across the wrap it counts one less), and a wait looks
  // at it at least every kLongestSleepMilliseconds: a deadline this far below is always seen
  // passing, where a later one would never end the wait.
  static constexpr DWORD kLongestReplyDeadlineMs = MAXDWORD - 1 - kLongestSleepMilliseconds;
  // The reply timeout and the reply grace together, as far as kLongestReplyDeadlineMs: a PIN
  // entry's seconds are not range-checked, and nearly 50 days of them must still end.
  static DWORD ReplyDeadline(DWORD replyTimeoutMs, DWORD graceMs);

  // The pad's check byte (core/pad_packet.h), kept here for the link's callers.
  static void AppendLrc(std::string& packet) { quillet::AppendLrc(packet); }
  static bool CheckLrc(const std::string& text) { return quillet::CheckLrc(text); }

  // Purges the input, sends the packet and waits for its ACK only. One attempt.
  LinkResult SendAndWaitAck(const std::string& packet, WaitPump& plain);
  // Sends the abort packet (STX "03" ETX and its check byte 0x00) and waits for its ACK. The
  // input is not purged: the reply of the command being aborted may already be arriving.
  LinkResult SendAbort(WaitPump& plain);
  // Sends one packet and waits ackTimeoutMs for its ACK, then up to replyTimeoutMs plus the
  // reply grace for a reply packet whose check byte is right. That reply (STX to check byte) is
  // put into reply and acknowledged at once; a reply that fails its check is answered with NAK
  // and awaited again, until the third NAK. The deadline is never extended. A reply that grows
  // past kMaxReplyBytes ends the exchange at once with kTooLong, what came of it wiped and
  // nothing answered.
  //
  // Cancels: a cancelFlag raised before the pad has acknowledged is cleared and dropped. While
  // the reply is awaited, a press of dialog's Cancel button (while it has one) sends the abort
  // packet; without the button, a raised cancelFlag is cleared and sends the abort packet only
  // when abortOnCancel. Either way the wait goes on for the pad's reply, which reports the
  // cancel in its status.
  LinkResult Exchange(const std::string& packet, std::string& reply, DWORD ackTimeoutMs,
                      DWORD replyTimeoutMs, CancelFlag& cancelFlag, WaitPump& dialog,
                      WaitPump& plain, bool abortOnCancel);

  void SetTimings(const LinkTimings& timings) { timings_ = timings; }

 private:
  bool FailOpen();
  // Waits up to waitMs for one byte: ACK gives kDone, another byte kRefused, none kNoAnswer.
  // A raised cancelFlag, when given, is cleared on every pass.
  LinkResult WaitForAck(DWORD waitMs, WaitPump& plain, CancelFlag* dropCancel);
  // Waits until the pending write has left the transmit queue and completed.
  LinkResult DrainWrite(DWORD timeoutMs);
  // The event every I/O record is given, made the first time it is needed.
  HANDLE TransferEvent();
  // Reads count bytes already received into into; false when the driver fails.
  bool ReadReceived(char* into, DWORD count, DWORD& read);

  // Sleeps between two passes of a wait: until a byte arrives (at once when one is there),
  // input comes for the thread, or milliseconds pass, through pump's WaitForWork.
  void SleepUntilArrival(WaitPump& pump, DWORD milliseconds);
  // Starts the waking read unless it is pending or has a byte; false when it cannot be started.
  bool WatchForArrival();
  // Takes the waking read's byte if the read has completed; with cancel, a read still pending is
  // ended first and waited for.
  void SettleArrival(bool cancel);
  // Forgets the waking read's byte (handed on, or purged).
  void DropArrival();

  OpenFunction open_;
  SetStateFunction setState_;
  LinkTimings timings_;
  // Fields in the order every reader of the link knows them.
  ScopedHandle handle_;
  DCB lineSettings_ = {};
  OVERLAPPED writeOverlapped_ = {};
  OVERLAPPED readOverlapped_ = {};
  // The one event of the port's overlapped I/O: the write, the read of received bytes and the
  // waking read never run at the same time (a write is over, drained or cancelled, when Write
  // returns, and so is a read; the waking read is ended before either starts).
  ScopedHandle transferEvent_;
  char readBuffer_[kBufferSize] = {};
  char writeBuffer_[kBufferSize] = {};
  // The waking read: its record, its byte, and whether it is pending or has a byte.
  OVERLAPPED arrivalOverlapped_ = {};
  char arrivalByte_ = 0;
  bool arrivalPending_ = false;
  bool arrivalHeld_ = false;
  // Line errors the driver reported to a wait's look at it (which clears them there), kept for
  // the next Read, which returns nothing when there are any, as when it sees them itself.
  DWORD unreadLineErrors_ = 0;
  // The last read of received bytes failed in the driver.
  bool readFailed_ = false;
};

}  // namespace quillet
