// SerialPort: the Win32 communications calls with overlapped I/O, and the pad's packet discipline.
#include "pinpad/serial_port.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/pad_reply_assembler.h"
#include "core/wiped_text.h"
#include "exchange/elapsed_ticks.h"
#include "framework/held_quit.h"

namespace quillet {
namespace {

constexpr DWORD kQueueSize = SerialPort::kBufferSize;
// How long the one-byte read that wakes the waits may stay pending before the driver ends it
// empty (and the next wait starts another): as good as for ever.
constexpr DWORD kArrivalReadLimit = MAXDWORD - 1;
// The abort packet is sent as these five bytes, its check byte 0x00 included.
constexpr char kAbortPacket[] = {kStx, '0', '3', kEtx, 0x00};

bool ToParity(char parity, BYTE& out) {
  switch (parity) {
    case 'N':
    case 'n':
      out = NOPARITY;
      return true;
    case 'O':
    case 'o':
      out = ODDPARITY;
      return true;
    case 'E':
    case 'e':
      out = EVENPARITY;
      return true;
    default:
      return false;
  }
}

bool ToDataBits(char dataBits, BYTE& out) {
  if (dataBits != '7' && dataBits != '8') return false;
  out = static_cast<BYTE>(dataBits - '0');
  return true;
}

bool ToStopBits(char stopBits, BYTE& out) {
  if (stopBits == '1') {
    out = ONESTOPBIT;
    return true;
  }
  if (stopBits == '2') {
    out = TWOSTOPBITS;
    return true;
  }
  return false;
}

bool IsAcceptedBaud(int baud) {
  return baud == 300 || baud == 1200 || baud == 2400 || baud == 9600;
}

}  // namespace

SerialPort::SerialPort(OpenFunction open, SetStateFunction setState)
    : open_(open), setState_(setState) {}

SerialPort::~SerialPort() {
  Close();
  WipeBytes(readBuffer_, sizeof readBuffer_);
  WipeBytes(writeBuffer_, sizeof writeBuffer_);
}

bool SerialPort::FailOpen() {
  // A port we cannot set up is not kept open, whatever closing it says.
  handle_.reset();
  return false;
}

bool SerialPort::Open(int port, int baud, char parity, char dataBits, char stopBits) {
  if (IsOpen() && !Close()) return false;
  if (port < 1 || port > 255) return false;

  // The device namespace prefix also reaches the ports above COM9.
  char name[16];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
  handle_.reset(open_(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED, nullptr));
  if (!handle_) return false;
  writeOverlapped_ = {};
  readOverlapped_ = {};
  arrivalPending_ = false;
  arrivalHeld_ = false;
  unreadLineErrors_ = 0;
  readFailed_ = false;

  SetupComm(handle_.get(), kQueueSize, kQueueSize);
  SetCommMask(handle_.get(), 0);

  DCB current = {};
  current.DCBlength = sizeof current;
  if (!GetCommState(handle_.get(), &current)) return FailOpen();

  // Only what the pad needs is set; everything else stays 0: no parity checking, no CTS, DSR or
  // XON/XOFF flow control, no replacement of bad or null bytes, no abort on error.
  lineSettings_ = {};
  lineSettings_.DCBlength = sizeof lineSettings_;
  lineSettings_.BaudRate = static_cast<DWORD>(baud);
  lineSettings_.fBinary = TRUE;
  lineSettings_.fDtrControl = DTR_CONTROL_ENABLE;
  lineSettings_.fRtsControl = RTS_CONTROL_ENABLE;
  if (!IsAcceptedBaud(baud) || !ToDataBits(dataBits, lineSettings_.ByteSize) ||
      !ToParity(parity, lineSettings_.Parity) || !ToStopBits(stopBits, lineSettings_.StopBits)) {
    return FailOpen();
  }

  // A read returns at once with whatever has been received, and writes never time out by
  // themselves: every wait is our own. A read made when nothing has been received waits for
  // the first byte (the one-byte read that wakes the waits); Read asks only for bytes already
  // there, so it never waits.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kArrivalReadLimit;
  if (!SetCommTimeouts(handle_.get(), &timeouts)) return FailOpen();
  if (!setState_(handle_.get(), &lineSettings_)) return FailOpen();
  return true;
}

bool SerialPort::Close() {
  if (!handle_) return true;
  // No read may outlive the handle: the driver would write into this object after it is gone.
  SettleArrival(true);
  DropArrival();
  if (!CloseHandle(handle_.get())) return false;
  handle_.release();
  return true;
}

LinkResult SerialPort::Write(const char* bytes, size_t length, DWORD timeoutMs) {
  if (length > kBufferSize) length = kBufferSize - 1;
  std::memcpy(writeBuffer_, bytes, length);
  if (length == 0) return LinkResult::kDone;

  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(handle_.get(), &errors, &status)) return LinkResult::kRefused;
  const DWORD room = kQueueSize > status.cbOutQue ? kQueueSize - status.cbOutQue : 0;
  if (length > room) {
    // A full transmit queue takes nothing: that is the driver failing, not a short packet sent.
    if (room <= 1) return LinkResult::kRefused;
    length = room - 1;
  }

  // The waking read (an abort written during the reply wait) gives the event up to the write;
  // a byte it took is held, and the next wait starts it again.
  SettleArrival(true);
  writeOverlapped_ = {};
  writeOverlapped_.hEvent = TransferEvent();
  DWORD written = 0;
  if (WriteFile(handle_.get(), writeBuffer_, static_cast<DWORD>(length), &written,
                &writeOverlapped_)) {
    return LinkResult::kDone;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    ClearCommError(handle_.get(), &errors, &status);
    return LinkResult::kRefused;
  }
  return DrainWrite(timeoutMs);
}

LinkResult SerialPort::DrainWrite(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD errors = 0;
    COMSTAT status = {};
    DWORD written = 0;
    const bool queued = ClearCommError(handle_.get(), &errors, &status) && status.cbOutQue > 0;
    // The write record is used again by the next write, so the I/O must be over, not only the
    // queue empty.
    if (!queued && GetOverlappedResult(handle_.get(), &writeOverlapped_, &written, FALSE)) {
      return LinkResult::kDone;
    }
    if (!queued && GetLastError() != ERROR_IO_INCOMPLETE) return LinkResult::kRefused;
    // Until the write completes, or its limit. Bytes still queued after it has completed leave
    // at the line's pace, with nothing to wake us when they are gone: those are polled for.
    if (HasOverlappedIoCompleted(&writeOverlapped_)) {
      Sleep(1);
    } else {
      WaitForSingleObject(writeOverlapped_.hEvent, SleepToLimit(start, timeoutMs));
    }
    if (ElapsedTicks(start, GetTickCount()) > timeoutMs) {
      // No write outlives the call: cancel it and wait until the driver has let the record go.
      // Only this write: the read that wakes the waits goes on.
      CancelIoEx(handle_.get(), &writeOverlapped_);
      GetOverlappedResult(handle_.get(), &writeOverlapped_, &written, TRUE);
      return LinkResult::kTimeout;
    }
  }
}

int SerialPort::Read(int maxBytes) {
  SettleArrival(false);
  DWORD errors = 0;
  COMSTAT status = {};
  const bool queried = ClearCommError(handle_.get(), &errors, &status);
  // A line error that a wait's look at the driver cleared is this read's to report.
  errors |= unreadLineErrors_;
  unreadLineErrors_ = 0;
  if (!queried || errors != 0 || maxBytes == 0) return 0;
  if (status.cbInQue > 0 && arrivalPending_) {
    // The read that wakes the waits may be taking the first of these bytes: it ends first, so
    // that no byte is read out of turn.
    SettleArrival(true);
    if (!ClearCommError(handle_.get(), &errors, &status) || errors != 0) return 0;
  }
  const DWORD held = arrivalHeld_ ? 1 : 0;
  DWORD count = status.cbInQue + held;
  if (count == 0) return 0;
  if (maxBytes != -1 && count > static_cast<DWORD>(maxBytes)) count = static_cast<DWORD>(maxBytes);
  if (count > static_cast<DWORD>(kMaxRead)) count = kMaxRead;

  // The byte the waking read took came first.
  if (held) readBuffer_[0] = arrivalByte_;
  DWORD read = 0;
  if (count > held && !ReadReceived(readBuffer_ + held, count - held, read)) return 0;
  DropArrival();
  return static_cast<int>(held + read);
}

bool SerialPort::ReadReceived(char* into, DWORD count, DWORD& read) {
  readOverlapped_ = {};
  readOverlapped_.hEvent = TransferEvent();
  if (ReadFile(handle_.get(), into, count, &read, &readOverlapped_)) return true;
  if (GetLastError() == ERROR_IO_PENDING) {
    // Only bytes already received were asked for, so this completes without waiting for more.
    if (GetOverlappedResult(handle_.get(), &readOverlapped_, &read, TRUE)) return true;
    readFailed_ = true;
    return false;
  }
  DWORD errors = 0;
  COMSTAT status = {};
  ClearCommError(handle_.get(), &errors, &status);
  readFailed_ = true;
  return false;
}

DWORD SerialPort::BytesWaiting() {
  SettleArrival(false);
  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(handle_.get(), &errors, &status)) return 0;
  if (status.cbInQue > 0 && arrivalPending_) {
    SettleArrival(true);
    if (!ClearCommError(handle_.get(), &errors, &status)) return 0;
  }
  return status.cbInQue + (arrivalHeld_ ? 1 : 0);
}

void SerialPort::PurgeInput() {
  // The byte the waking read took was received before the purge too.
  SettleArrival(true);
  DropArrival();
  PurgeComm(handle_.get(), PURGE_RXCLEAR);
}

HANDLE SerialPort::TransferEvent() {
  // Made once for the port's life: a read or write resets it as it starts.
  if (!transferEvent_) transferEvent_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  return transferEvent_.get();
}

bool SerialPort::WatchForArrival() {
  if (arrivalPending_ || arrivalHeld_) return true;
  arrivalOverlapped_ = {};
  arrivalOverlapped_.hEvent = TransferEvent();
  if (arrivalOverlapped_.hEvent == nullptr) return false;
  DWORD got = 0;
  if (ReadFile(handle_.get(), &arrivalByte_, 1, &got, &arrivalOverlapped_)) {
    arrivalHeld_ = got == 1;
    return arrivalHeld_;
  }
  arrivalPending_ = GetLastError() == ERROR_IO_PENDING;
  return arrivalPending_;
}

void SerialPort::SettleArrival(bool cancel) {
  if (!arrivalPending_) return;
  if (cancel) CancelIoEx(handle_.get(), &arrivalOverlapped_);
  DWORD got = 0;
  if (!GetOverlappedResult(handle_.get(), &arrivalOverlapped_, &got, cancel)) {
    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
    got = 0;
  }
  arrivalPending_ = false;
  arrivalHeld_ = got == 1;
}

void SerialPort::DropArrival() {
  arrivalHeld_ = false;
  WipeBytes(&arrivalByte_, sizeof arrivalByte_);
}

void SerialPort::SleepUntilArrival(WaitPump& pump, DWORD milliseconds) {
  // A driver that failed the last read may fail the next too: a pass of its own, not a spin.
  if (readFailed_) {
    readFailed_ = false;
    pump.WaitForWork(nullptr, 0, 1);
    return;
  }
  // Bytes already received (or a line error for Read to report): no sleep, and no waking read to
  // start and end again.
  DWORD errors = 0;
  COMSTAT status = {};
  if (!arrivalPending_ && ClearCommError(handle_.get(), &errors, &status)) {
    unreadLineErrors_ |= errors;
    if (status.cbInQue > 0 || errors != 0) return;
  }
  if (!WatchForArrival()) {
    // Nothing to wake us: the one-millisecond poll.
    pump.WaitForWork(nullptr, 0, 1);
    return;
  }
  if (arrivalHeld_) return;
  const HANDLE event = arrivalOverlapped_.hEvent;
  pump.WaitForWork(&event, 1, milliseconds);
}

void SerialPort::WaitForInput(DWORD milliseconds) {
  // The port's events alone: the thread has no windows whose messages would wake it.
  struct WithoutMessages : WaitPump {
    bool Pump() override { return false; }
    bool HasCancelButton() const override { return false; }
    DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD wait) override {
      if (count == 0) return SleepEx(wait, FALSE) == 0 ? WAIT_TIMEOUT : WAIT_IO_COMPLETION;
      return WaitForMultipleObjects(count, events, FALSE, wait);
    }
  } none;
  SleepUntilArrival(none, milliseconds);
}

bool SerialPort::SendImmediate(char byte) { return TransmitCommChar(handle_.get(), byte) != 0; }

bool SerialPort::QueryLineSettings(DCB& settings) const {
  settings = {};
  settings.DCBlength = sizeof settings;
  return GetCommState(handle_.get(), &settings) != 0;
}

DWORD SerialPort::ReplyDeadline(DWORD replyTimeoutMs, DWORD graceMs) {
  const uint64_t deadline = static_cast<uint64_t>(replyTimeoutMs) + graceMs;
  return static_cast<DWORD>(std::min<uint64_t>(deadline, kLongestReplyDeadlineMs));
}

LinkResult SerialPort::WaitForAck(DWORD waitMs, WaitPump& plain, CancelFlag* dropCancel) {
  const DWORD start = GetTickCount();
  // A quit the host posts meanwhile waits for the pad's answer or the limit.
  HeldQuitScope heldQuit;
  while (ElapsedTicks(start, GetTickCount()) < waitMs) {
    // Until the pad answers, input comes, the flag is raised, or the limit.
    CancelWakingPump wake(&plain, dropCancel);
    SleepUntilArrival(wake, wake.Bound(SleepToLimit(start, waitMs)));
    // Until the pad has taken the command there is nothing to abort: a cancel heard now is
    // dropped.
    if (dropCancel != nullptr) {
      HearCancel(&plain, *dropCancel);
    } else {
      plain.Pump();
    }
    if (Read(1) == 1) return readBuffer_[0] == kAck ? LinkResult::kDone : LinkResult::kRefused;
  }
  return LinkResult::kNoAnswer;
}

LinkResult SerialPort::SendAndWaitAck(const std::string& packet, WaitPump& plain) {
  PurgeInput();
  const LinkResult written = Write(packet.data(), packet.size(), timings_.writeDrainMs);
  if (written != LinkResult::kDone) return written;
  return WaitForAck(timings_.ackWaitMs, plain, nullptr);
}

LinkResult SerialPort::SendAbort(WaitPump& plain) {
  const LinkResult written = Write(kAbortPacket, sizeof kAbortPacket, timings_.writeDrainMs);
  if (written != LinkResult::kDone) return written;
  return WaitForAck(timings_.ackWaitMs, plain, nullptr);
}

LinkResult SerialPort::Exchange(const std::string& packet, std::string& reply, DWORD ackTimeoutMs,
                                DWORD replyTimeoutMs, CancelFlag& cancelFlag, WaitPump& dialog,
                                WaitPump& plain, bool abortOnCancel) {
  // A quit the host posts meanwhile waits for the exchange's end, its ACK wait's included.
  HeldQuitScope heldQuit;
  WipeText(reply);
  PurgeInput();
  LinkResult result = Write(packet.data(), packet.size(), timings_.writeDrainMs);
  if (result != LinkResult::kDone) return result;
  // Until the pad has taken the command there is nothing to abort.
  result = WaitForAck(ackTimeoutMs, plain, &cancelFlag);
  if (result != LinkResult::kDone) return result;

  const DWORD start = GetTickCount();
  const DWORD deadline = ReplyDeadline(replyTimeoutMs, timings_.replyGraceMs);
  LinkResult atDeadline = LinkResult::kTimeout;
  int naks = 0;
  PadReplyAssembler assembler(kMaxReplyBytes);
  bool firstPass = true;
  while (ElapsedTicks(start, GetTickCount()) <= deadline) {
    // Until the pad sends, input comes (the dialog's Cancel among it), or the deadline; without
    // the dialog's button the cancel flag counts, and its raise wakes us. The first pass pumps
    // and listens before any sleep, which may last until the pad sends: what the host's side
    // does as the wait begins is heard then, not only once the pad has answered.
    if (!firstPass) {
      CancelWakingPump wake(&dialog, &cancelFlag);
      SleepUntilArrival(wake, wake.Bound(SleepToLimit(start, deadline)));
    }
    firstPass = false;
    plain.Pump();
    // The operator's press always aborts; the host's cancel only a command that asks for it.
    const HeardCancel heard = HearCancel(&dialog, cancelFlag);
    if (heard == HeardCancel::kButton || (heard == HeardCancel::kFlag && abortOnCancel)) {
      SendAbort(plain);
    }

    const int count = Read(-1);
    switch (assembler.Feed(readBuffer_, count > 0 ? static_cast<size_t>(count) : 0)) {
      case PadReplyProgress::kNeedMore:
        break;
      case PadReplyProgress::kVerified:
        SendImmediate(kAck);
        assembler.TakeReply(reply);
        return LinkResult::kDone;
      case PadReplyProgress::kTooLong:
        // Neither acknowledged nor refused: the pad is not listened to any longer.
        return LinkResult::kTooLong;
      case PadReplyProgress::kBadCheck:
        // Nothing unverified is handed on, not even after the last NAK.
        SendImmediate(kNak);
        atDeadline = LinkResult::kRefused;
        if (++naks == 3) return LinkResult::kRefused;
        break;
    }
  }
  WipeText(reply);
  return atDeadline;
}

}  // namespace quillet
