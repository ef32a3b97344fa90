// ClientSocket: non-blocking connect with a polled wait, liveness test, name resolution.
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

// A zero-time select on one socket: the count it returned, with the socket's membership of
// each set given back in the flags.
int PollSocket(SOCKET s, bool* readable, bool* writable, bool* failed) {
  fd_set readSet, writeSet, exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&exceptSet);
  if (readable) FD_SET(s, &readSet);
  if (writable) FD_SET(s, &writeSet);
  if (failed) FD_SET(s, &exceptSet);
  timeval zero = {0, 0};
  const int count = select(0, readable ? &readSet : nullptr, writable ? &writeSet : nullptr,
                           failed ? &exceptSet : nullptr, &zero);
  if (readable) *readable = count > 0 && FD_ISSET(s, &readSet);
  if (writable) *writable = count > 0 && FD_ISSET(s, &writeSet);
  if (failed) *failed = count > 0 && FD_ISSET(s, &exceptSet);
  return count;
}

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

  socket.reset(::socket(family, type, 0));
  if (!socket) return FailConnect(ReturnCode::kSocketCreateFailed, errorCode);
  if (SetNonBlocking(true)) return FailConnect(ReturnCode::kSocketCreateFailed, errorCode);
  // Watched from before the connect, so its completion cannot slip past unseen. Connect leaves
  // the socket non-blocking, as before; the first IsConnected makes it blocking.
  BeginWatch(FD_CONNECT);
  struct WatchEnd {
    ClientSocket& link;
    ~WatchEnd() { link.EndWatch(false); }
  } watchEnd{*this};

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

    bool writable = false;
    bool failed = false;
    const int count = PollSocket(socket.get(), nullptr, &writable, &failed);
    if (count == SOCKET_ERROR) return FailConnect(ReturnCode::kConnectFailed, errorCode);
    if (count > 0) {
      // A refused connect shows in the exception set only.
      if (writable) return true;
      return FailConnect(ReturnCode::kConnectFailed, errorCode);
    }
    if (ElapsedTicks(start, GetTickCount()) > limit) {
      return FailConnect(ReturnCode::kConnectFailed, errorCode);
    }
  }
}

void ClientSocket::BeginWatch(long events) {
  if (!watchEvent_) watchEvent_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  watching_ = watchEvent_ &&
              WSAEventSelect(socket.get(), watchEvent_.get(), events) != SOCKET_ERROR;
}

void ClientSocket::EndWatch(bool blocking) {
  if (!watching_) return;
  WSAEventSelect(socket.get(), watchEvent_.get(), 0);
  watching_ = false;
  if (blocking) SetNonBlocking(false);
}

bool ClientSocket::SleepUntilActivity(WaitPump* pump, DWORD milliseconds) {
  HANDLE event = watchEvent_.get();
  if (!watching_) {
    // No watch: the one-millisecond poll.
    if (pump != nullptr) pump->WaitForWork(nullptr, 0, 1);
    if (pump == nullptr) ::Sleep(1);
    return true;
  }
  const DWORD woke = pump != nullptr ? pump->WaitForWork(&event, 1, milliseconds)
                                     : ::WaitForSingleObject(event, milliseconds);
  // The connection's news: take what Winsock recorded and clear the event for the next sleep.
  if (woke == WAIT_OBJECT_0) {
    WSANETWORKEVENTS news;
    WSAEnumNetworkEvents(socket.get(), event, &news);
  }
  return woke != WAIT_TIMEOUT;
}

int ClientSocket::Send(const char* text, int length) {
  if (length < 1) length = static_cast<int>(std::strlen(text));
  const int count = send(socket.get(), text, length, 0);
  if (count > 0) sent_ += static_cast<unsigned>(count);
  return count;
}

bool ClientSocket::DataAvailable() {
  u_long waiting = 0;
  if (ioctlsocket(socket.get(), FIONREAD, &waiting) == SOCKET_ERROR) return false;
  return waiting > 0;
}

int ClientSocket::Receive(char* buffer, int capacity) {
  const int count = recv(socket.get(), buffer, capacity, 0);
  if (count > 0) received_ += static_cast<unsigned>(count);
  return count;
}

bool ClientSocket::IsConnected() {
  bool readable = false;
  const int r = PollSocket(socket.get(), &readable, nullptr, nullptr);
  if (r == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error == WSAENOTSOCK || error == WSAENETDOWN || error == WSANOTINITIALISED) return false;
  }

  // A watched socket is non-blocking already, and stays so while watched.
  if (!watching_) SetNonBlocking(true);
  char byte = 0;
  const int n = recv(socket.get(), &byte, 1, MSG_PEEK);
  if (n == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    switch (error) {
      // The socket or the network is gone: nothing more to restore.
      case WSAEINTR:
      case WSAEFAULT:
      case WSAEINVAL:
      case WSAENOTSOCK:
      case WSAEMSGSIZE:
      case WSAEOPNOTSUPP:
      case WSAENETDOWN:
      case WSAENETRESET:
      case WSAECONNABORTED:
      case WSAEISCONN:
      case WSAESHUTDOWN:
      case WSAETIMEDOUT:
        return false;
      case WSAEWOULDBLOCK:
        // Nothing to read is normal, unless select called the socket readable.
        RestoreBlocking();
        return r != 1;
      case WSAECONNRESET:
        RestoreBlocking();
        return false;
      default:  // WSAEINPROGRESS and anything not listed: not proof of a dead peer
        RestoreBlocking();
        return true;
    }
  }
  RestoreBlocking();
  // Readable with nothing to read is the peer's orderly close.
  return n > 0 || r != 1;
}

void ClientSocket::RestoreBlocking() {
  if (!watching_) SetNonBlocking(false);
}

bool ClientSocket::SetNonBlocking(bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(socket.get(), FIONBIO, &mode) == SOCKET_ERROR;
}

void ClientSocket::Close() {
  watching_ = false;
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
