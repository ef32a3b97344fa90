// SerialPort: the Win32 communications calls with overlapped I/O, and the pad's packet discipline.
#include "pinpad/serial_port.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "exchange/elapsed_ticks.h"
#include "pinpad/wiped_text.h"

namespace quillet {
namespace {

constexpr DWORD kQueueSize = SerialPort::kBufferSize;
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
  SecureZeroMemory(readBuffer_, sizeof readBuffer_);
  SecureZeroMemory(writeBuffer_, sizeof writeBuffer_);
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

  // Reads return at once with whatever has been received, and writes never time out by
  // themselves: every wait is our own polled one.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (!SetCommTimeouts(handle_.get(), &timeouts)) return FailOpen();
  if (!setState_(handle_.get(), &lineSettings_)) return FailOpen();
  return true;
}

bool SerialPort::Close() {
  if (!handle_) return true;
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

  writeEvent_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  writeOverlapped_ = {};
  writeOverlapped_.hEvent = writeEvent_.get();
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
    Sleep(1);
    if (ElapsedTicks(start, GetTickCount()) > timeoutMs) {
      // No write outlives the call: cancel it and wait until the driver has let the record go.
      CancelIo(handle_.get());
      GetOverlappedResult(handle_.get(), &writeOverlapped_, &written, TRUE);
      return LinkResult::kTimeout;
    }
  }
}

int SerialPort::Read(int maxBytes) {
  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(handle_.get(), &errors, &status) || errors != 0 || status.cbInQue == 0 ||
      maxBytes == 0) {
    return 0;
  }
  DWORD count = status.cbInQue;
  if (maxBytes != -1 && count > static_cast<DWORD>(maxBytes)) count = static_cast<DWORD>(maxBytes);
  if (count > static_cast<DWORD>(kMaxRead)) count = kMaxRead;

  readEvent_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  readOverlapped_ = {};
  readOverlapped_.hEvent = readEvent_.get();
  DWORD read = 0;
  if (ReadFile(handle_.get(), readBuffer_, count, &read, &readOverlapped_)) {
    return static_cast<int>(read);
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    // Only bytes already received were asked for, so this completes without waiting for more.
    if (GetOverlappedResult(handle_.get(), &readOverlapped_, &read, TRUE)) {
      return static_cast<int>(read);
    }
    return 0;
  }
  ClearCommError(handle_.get(), &errors, &status);
  return 0;
}

DWORD SerialPort::BytesWaiting() {
  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(handle_.get(), &errors, &status)) return 0;
  return status.cbInQue;
}

void SerialPort::PurgeInput() { PurgeComm(handle_.get(), PURGE_RXCLEAR); }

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

void SerialPort::AppendLrc(std::string& packet) {
  char lrc = 0;
  for (size_t i = 1; i < packet.size(); ++i) lrc ^= packet[i];
  packet.push_back(lrc);
}

bool SerialPort::CheckLrc(const std::string& text) {
  if (text.size() < 3) return false;
  char lrc = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) lrc ^= text[i];
  return lrc == text.back();
}

LinkResult SerialPort::WaitForAck(DWORD waitMs, WaitPump& plain, CancelFlag* dropCancel) {
  const DWORD start = GetTickCount();
  while (ElapsedTicks(start, GetTickCount()) < waitMs) {
    Sleep(1);
    plain.Pump();
    if (dropCancel != nullptr) dropCancel->store(false);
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
  WipeText(reply);
  // Room for any reply the pad sends; a longer one (bytes without an ETX, say) grows the text
  // only through AppendWiped, so no copy of card data is left in freed memory.
  reply.reserve(kBufferSize);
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
  bool etxSeen = false;
  while (ElapsedTicks(start, GetTickCount()) <= deadline) {
    Sleep(1);
    plain.Pump();
    if (dialog.HasCancelButton()) {
      if (dialog.Pump()) {
        cancelFlag = false;
        SendAbort(plain);
      }
    } else {
      dialog.Pump();
      if (cancelFlag.exchange(false) && abortOnCancel) SendAbort(plain);
    }

    const int count = Read(-1);
    for (int i = 0; i < count; ++i) {
      const char byte = readBuffer_[i];
      AppendWiped(reply, byte);
      if (!etxSeen) {
        etxSeen = byte == kEtx;
        continue;
      }
      // The byte after ETX is the check byte; whatever follows it in this read is not kept.
      etxSeen = false;
      if (CheckLrc(reply)) {
        SendImmediate(kAck);
        return LinkResult::kDone;
      }
      SendImmediate(kNak);
      atDeadline = LinkResult::kRefused;
      // Nothing unverified is handed on, not even after the last NAK.
      WipeText(reply);
      if (++naks == 3) return LinkResult::kRefused;
      break;
    }
  }
  WipeText(reply);
  return atDeadline;
}

}  // namespace quillet
