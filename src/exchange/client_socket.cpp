// ClientSocket: one event selection for a connection's life, its waits, name resolution.
#include "exchange/client_socket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/server_address.h"
#include "exchange/elapsed_ticks.h"
#include "framework/held_quit.h"
#include "trace/trace.h"

namespace quillet {
namespace {

// The errors of a read that say the socket or the connection is gone; any other (the socket
// empty for now, an operation in progress) is no proof of a dead peer.
bool EndsConnection(int error) {
  switch (error) {
    case WSAEINTR:
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAENOTSOCK:
    case WSAEMSGSIZE:
    case WSAEOPNOTSUPP:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAEISCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSANOTINITIALISED:
      return true;
    default:
      return false;
  }
}

// The events of the one selection. FD_WRITE is asked for so that a send that found no room can
// wait for it; Winsock reports it once after the connect and then only after such a send.
constexpr long kNetworkEvents = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;

}  // namespace

ClientSocket::ClientSocket(StartupFunction startup) {
  started = startup(MAKEWORD(2, 0), &wsaData) == 0;
}

ClientSocket::~ClientSocket() {
  Close();
  if (started) WSACleanup();
}

bool ClientSocket::FailConnect(ReturnCode code, ReturnCode& errorCode) {
  Close();
  errorCode = code;
  return false;
}

bool ClientSocket::Connect(const std::string& hostText, int portNumber, ReturnCode& errorCode,
                           CancelFlag& cancelFlag, WaitPump& pump, int timeoutSeconds) {
  if (!TraceOn()) {
    return ConnectWithin(hostText, portNumber, errorCode, cancelFlag, pump, timeoutSeconds);
  }
  const DWORD start = GetTickCount();
  const bool connected =
      ConnectWithin(hostText, portNumber, errorCode, cancelFlag, pump, timeoutSeconds);
  const DWORD took = GetTickCount() - start;
  tracedOpen_ = connected;
  if (connected) {
    QUILLET_TRACE("server ", hostText, ":", portNumber, ": connected in ", took, " ms");
  } else {
    QUILLET_TRACE("server ", hostText, ":", portNumber, ": not connected (",
                  DescribeReturnCode(errorCode), ") after ", took, " ms, limit ", timeoutSeconds,
                  " s");
  }
  return connected;
}

bool ClientSocket::ConnectWithin(const std::string& hostText, int portNumber,
                                 ReturnCode& errorCode, CancelFlag& cancelFlag, WaitPump& pump,
                                 int timeoutSeconds) {
  if (!started) {
    errorCode = ReturnCode::kTcpInitFailed;
    return false;
  }
  if (socket) {
    errorCode = ReturnCode::kSocketInUse;
    return false;
  }
  // No dotted address is this long; refusing it keeps the host field whole.
  if (hostText.size() >= kHostCapacity) {
    errorCode = ReturnCode::kConnectFailed;
    return false;
  }
  port = static_cast<unsigned int>(portNumber);
  sent_ = 0;
  received_ = 0;
  std::memset(host, 0, sizeof host);
  std::memcpy(host, hostText.c_str(), hostText.size());
  family = AF_INET;
  type = SOCK_STREAM;
  peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  // Names are resolved beforehand; a name here becomes INADDR_NONE and the connect fails.
  peer.sin_addr.s_addr = inet_addr(host);

  ForgetNews();
  socket.reset(::socket(family, type, 0));
  if (!socket) return FailConnect(ReturnCode::kSocketCreateFailed, errorCode);
  // Every message goes out in one send: held back until the peer acknowledges the one before
  // (Nagle's rule meeting a delayed ACK), an abort right after the request would wait tens of ms
  // for nothing. Where the option is refused the link works as it always did.
  const BOOL noDelay = TRUE;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
  // Auto-reset: a wait that wakes for it, or a look that finds it set, takes the signal, so it
  // is set exactly when news came since, and taking the news need not reset it again.
  if (!newsEvent_) newsEvent_.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
  // Selected from before the connect, so its answer cannot slip past unseen; the selection
  // makes the socket non-blocking, and both last until it closes.
  if (!newsEvent_ ||
      WSAEventSelect(socket.get(), newsEvent_.get(), kNetworkEvents) == SOCKET_ERROR) {
    return FailConnect(ReturnCode::kSocketCreateFailed, errorCode);
  }
  // While the connect waits, FD_CONNECT is its answer; once it is over, whoever asks next looks
  // for news of their own, as the connect's sleeps were its own.
  connecting_ = true;
  struct ConnectEnd {
    ClientSocket& link;
    ~ConnectEnd() {
      link.connecting_ = link.connectAnswered_ = false;
      link.sleptForData_ = link.sleptForLiveness_ = false;
    }
  } connectEnd{*this};

  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    return true;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    return FailConnect(ReturnCode::kConnectFailed, errorCode);
  }

  // A negative limit waits no longer than a limit of 0.
  const uint64_t limit = static_cast<uint64_t>(std::max(timeoutSeconds, 0)) * 1000;
  const DWORD start = GetTickCount();
  // A quit the host posts meanwhile waits for the attempt's end.
  HeldQuitScope heldQuit;
  for (;;) {
    // Until the connection completes or fails, input arrives, the cancel flag is raised, or the
    // limit passes.
    CancelWakingPump wake(&pump, &cancelFlag);
    SleepUntilActivity(&wake, wake.Bound(SleepToLimit(start, limit)));
    // While the dialog is up only its Cancel button speaks for the operator.
    if (HearCancel(&pump, cancelFlag) != HeardCancel::kNothing) {
      return FailConnect(ReturnCode::kCancelled, errorCode);
    }

    const bool late = ElapsedTicks(start, GetTickCount()) > limit;
    // An answer that came while this pass pumped still counts at the limit, as it would have
    // been seen then.
    if (late && !connectAnswered_) LookForNews();
    if (connectAnswered_) {
      connectAnswered_ = false;
      // A refused or failed connect is FD_CONNECT with its error.
      if (connectError_ == 0) return true;
      return FailConnect(ReturnCode::kConnectFailed, errorCode);
    }
    if (gone_ || late) return FailConnect(ReturnCode::kConnectFailed, errorCode);
  }
}

void ClientSocket::ForgetNews() {
  connecting_ = false;
  connectAnswered_ = false;
  connectError_ = 0;
  readable_ = false;
  writable_ = false;
  gone_ = false;
  earlyBegin_ = earlyEnd_ = 0;
  sleptForData_ = false;
  sleptForLiveness_ = false;
}

void ClientSocket::LookForNews() {
  if (::WaitForSingleObject(newsEvent_.get(), 0) == WAIT_OBJECT_0) HearEvent();
}

void ClientSocket::HearEvent() {
  // Only the record tells the connect's answer. Anything else that signals (bytes, a close, a
  // reset, room after a send) the next recv tells as well, without the record's trips to the
  // system; FD_WRITE alone costs one recv that finds the socket empty.
  if (connecting_) {
    TakeNews();
  } else {
    readable_ = true;
  }
}

void ClientSocket::TakeNews() {
  WSANETWORKEVENTS news = {};
  if (WSAEnumNetworkEvents(socket.get(), nullptr, &news) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error == WSAENOTSOCK || error == WSAENETDOWN || error == WSANOTINITIALISED) gone_ = true;
    return;
  }
  const long events = news.lNetworkEvents;
  if ((events & FD_CONNECT) && connecting_) {
    connectAnswered_ = true;
    connectError_ = news.iErrorCode[FD_CONNECT_BIT];
  }
  if (events & FD_READ) readable_ = true;
  if (events & FD_WRITE) writable_ = true;
  if (events & FD_CLOSE) {
    // Without an error the peer closed in order, and what it sent before may still be queued:
    // a recv says which (bytes, or 0); with one (a reset, an abort) the connection is over.
    if (news.iErrorCode[FD_CLOSE_BIT] == 0) {
      readable_ = true;
    } else {
      gone_ = true;
    }
  }
}

bool ClientSocket::SleepUntilActivity(WaitPump* pump, DWORD milliseconds) {
  HANDLE event = newsEvent_.get();
  if (!socket || !event) {
    // No connection: the one-millisecond poll.
    if (pump != nullptr) pump->WaitForWork(nullptr, 0, 1);
    if (pump == nullptr) ::Sleep(1);
    return true;
  }
  sleptForData_ = true;
  sleptForLiveness_ = true;
  // News taken and not yet acted on: nothing to sleep for.
  if (NewsPending()) return true;
  const DWORD woke = pump != nullptr ? pump->WaitForWork(&event, 1, milliseconds)
                                     : ::WaitForSingleObject(event, milliseconds);
  if (woke == WAIT_OBJECT_0) HearEvent();
  return woke != WAIT_TIMEOUT;
}

bool ClientSocket::WaitForRoom(DWORD start, DWORD milliseconds) {
  while (!writable_ && !gone_) {
    DWORD left = INFINITE;
    if (milliseconds != INFINITE) {
      const DWORD elapsed = ElapsedTicks(start, GetTickCount());
      if (elapsed >= milliseconds) return false;
      left = milliseconds - elapsed;
    }
    if (::WaitForSingleObject(newsEvent_.get(), left) != WAIT_OBJECT_0) return false;
    TakeNews();
  }
  return writable_;
}

int ClientSocket::Send(const char* text, int length, DWORD milliseconds) {
  if (length < 1) length = static_cast<int>(std::strlen(text));
  const DWORD start = GetTickCount();
  int total = 0;
  do {
    const int count = send(socket.get(), text + total, length - total, 0);
    if (count == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) break;
      // No room: Winsock reports FD_WRITE once there is.
      writable_ = false;
      if (!WaitForRoom(start, milliseconds)) break;
      continue;
    }
    if (count == 0) break;
    sent_ += static_cast<unsigned>(count);
    total += count;
  } while (total < length);
  // A message that had to go whole and did not is a failed send, however much of it went: a
  // request cut short is no request, and must not be taken for one that reached the server.
  if (milliseconds == INFINITE && total < length) return SOCKET_ERROR;
  return total > 0 || length == 0 ? total : SOCKET_ERROR;
}

bool ClientSocket::DataAvailable() {
  if (!socket) return false;
  if (earlyBegin_ == earlyEnd_ && !readable_ && !sleptForData_) LookForNews();
  sleptForData_ = false;
  ReadEarly();
  return earlyBegin_ < earlyEnd_;
}

void ClientSocket::ReadEarly() {
  if (earlyBegin_ < earlyEnd_ || !readable_) return;
  const int count = recv(socket.get(), early_, kEarlySize, 0);
  if (count == SOCKET_ERROR) {
    TakeReceiveError(WSAGetLastError());
  } else if (count == 0) {
    // The peer closed in order and everything it sent has been read.
    gone_ = true;
    readable_ = false;
  } else {
    received_ += static_cast<unsigned>(count);
    earlyBegin_ = 0;
    earlyEnd_ = count;
  }
}

int ClientSocket::Receive(char* buffer, int capacity) {
  if (earlyBegin_ < earlyEnd_ && capacity > 0) {
    const int count = std::min(capacity, earlyEnd_ - earlyBegin_);
    std::memcpy(buffer, early_ + earlyBegin_, static_cast<size_t>(count));
    earlyBegin_ += count;
    if (earlyBegin_ == earlyEnd_) earlyBegin_ = earlyEnd_ = 0;
    return count;
  }
  const int count = recv(socket.get(), buffer, capacity, 0);
  if (count == SOCKET_ERROR) {
    TakeReceiveError(WSAGetLastError());
    return count;
  }
  if (count == 0) {
    // The peer closed in order and everything it sent has been read.
    gone_ = true;
    readable_ = false;
    return count;
  }
  received_ += static_cast<unsigned>(count);
  // Read on, without a sleep, until a recv finds the socket empty or the connection over: a
  // close that came with these bytes signals nothing more, so only a recv can tell it.
  readable_ = true;
  return count;
}

void ClientSocket::TakeReceiveError(int error) {
  if (error == WSAEWOULDBLOCK) {
    readable_ = false;
  } else if (EndsConnection(error)) {
    readable_ = false;
    gone_ = true;
  }
}

bool ClientSocket::IsConnected() {
  if (!socket) return false;
  if (!gone_ && !readable_ && earlyBegin_ == earlyEnd_ && !sleptForLiveness_) LookForNews();
  sleptForLiveness_ = false;
  // Bytes left unread keep the connection alive however it ended, unless it was reset.
  if (!gone_) ReadEarly();
  return !gone_;
}

void ClientSocket::Close() {
  ForgetNews();
  if (!socket) return;
  // Only a connection the trace saw made is said to close: a failed connect has its own line.
  if (tracedOpen_) {
    QUILLET_TRACE("server ", host, ":", port, ": connection closed, ", sent_, " bytes sent, ",
                  received_, " received");
    tracedOpen_ = false;
  }
  if (type == SOCK_STREAM) shutdown(socket.get(), SD_BOTH);
  socket.reset();
}

int ClientSocket::ResolveHostAddress(const std::string& name, char* out, size_t capacity) {
  const size_t at = name.rfind('@');
  const std::string hostName = at == std::string::npos ? name : name.substr(at + 1);
  const hostent* entry = gethostbyname(hostName.c_str());
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
    return 2;
  }
  in_addr address;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  const char* dotted = inet_ntoa(address);
  if (!dotted) return 2;
  const size_t needed = std::strlen(dotted) + 1;
  if (needed > capacity) return 1;
  std::memcpy(out, dotted, needed);
  return 0;
}

bool ClientSocket::IsDottedAddress(const std::string& text) {
  return quillet::IsDottedAddress(text);
}

}  // namespace quillet
