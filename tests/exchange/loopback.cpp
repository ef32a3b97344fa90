// Loopback peers for the network tests.
#include "tests/exchange/loopback.h"

namespace quillet::testing {

// Port 0 lets the system choose, so the bound address is read back with getsockname. The same
// address, now with its real port, is what the filler connects to in hanging mode.
LoopbackPeer::LoopbackPeer(PeerMode mode, const char* host, unsigned short port) {
  WSAStartup(MAKEWORD(2, 2), &wsaData_);
  socket_.reset(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr(host);
  bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  int length = sizeof address;
  getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The bound socket holds the port without listening, so a connect to it is refused.
  if (mode == PeerMode::kRefusing) return;
  if (mode == PeerMode::kListening) {
    listen(socket_.get(), SOMAXCONN);
    return;
  }
  if (mode == PeerMode::kClosing) {
    listen(socket_.get(), SOMAXCONN);
    closer_ = std::thread([this] {
      while (!stop_) {
        // The wait is only 20 ms so that the loop looks at stop_ again soon and the destructor's
        // join does not stall.
        ScopedSocket accepted = Accept(20);
        if (!accepted) continue;
        shutdown(accepted.get(), SD_BOTH);
        accepted.reset();
        // Counted after the close, so a test that sees Closed() rise knows the connection is
        // already gone.
        ++closed_;
      }
    });
    return;
  }
  // A backlog of 0 holds one connection; once it is queued the next SYNs go unanswered.
  listen(socket_.get(), 0);
  filler_.reset(socket(AF_INET, SOCK_STREAM, 0));
  // Non-blocking, so connect returns at once and the select below bounds the wait to 5 seconds.
  u_long nonBlocking = 1;
  ioctlsocket(filler_.get(), FIONBIO, &nonBlocking);
  connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  fd_set writeSet;
  FD_ZERO(&writeSet);
  FD_SET(filler_.get(), &writeSet);
  timeval wait = {5, 0};
  select(0, nullptr, &writeSet, nullptr, &wait);
}

LoopbackPeer::~LoopbackPeer() {
  // The closing thread uses socket_, so it is stopped and joined before the sockets are closed;
  // WSACleanup comes last.
  stop_ = true;
  if (closer_.joinable()) closer_.join();
  filler_.reset();
  socket_.reset();
  WSACleanup();
}

ScopedSocket LoopbackPeer::Accept(DWORD limit) {
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(socket_.get(), &readSet);
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval wait = {static_cast<long>(limit / 1000), static_cast<long>(limit % 1000) * 1000};
  if (select(0, &readSet, nullptr, nullptr, &wait) != 1) return ScopedSocket();
  return ScopedSocket(accept(socket_.get(), nullptr, nullptr));
}

bool SendAll(SOCKET s, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // send may take fewer bytes than offered, so each round continues after those already taken.
    const int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n == SOCKET_ERROR) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ResetConnection(ScopedSocket& s) {
  // Linger switched on with a zero timeout makes the close discard unsent data and send a reset.
  linger abortive = {1, 0};
  setsockopt(s.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
             sizeof abortive);
  s.reset();
}

}  // namespace quillet::testing
