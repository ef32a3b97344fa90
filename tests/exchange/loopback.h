// Loopback peers for the network tests: sockets on 127.0.0.1 with ports the system chose.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/scoped_socket.h"
#include "tests/support/cipher_vectors.h"

namespace quillet::testing {

// The shared passphrase every in-process test gives both ends.
inline constexpr const char* kTestPassphrase = cipher_vectors::kPassphrase;

// Bound to a loopback address (127.0.0.1 unless given) on a port of the system's choice, or on
// the port given. Listening accepts; refusing is bound but not listening; hanging listens with
// its backlog already full, so a connect neither completes nor fails; closing accepts every
// connection and closes it at once.
enum class PeerMode { kListening, kRefusing, kHanging, kClosing };

class LoopbackPeer {
 public:
  explicit LoopbackPeer(PeerMode mode = PeerMode::kListening, const char* address = "127.0.0.1",
                        unsigned short port = 0);
  ~LoopbackPeer();

  unsigned short Port() const { return port_; }
  // How many connections a closing peer has accepted and closed so far.
  int Closed() const { return closed_; }
  // The next connection, waited for at most limit ms; empty when none came.
  ScopedSocket Accept(DWORD limit = 5000);

 private:
  WSADATA wsaData_ = {};
  ScopedSocket socket_;
  ScopedSocket filler_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread closer_;
};

// Sends all of text on s; false when the platform refused.
bool SendAll(SOCKET s, const std::string& text);
// Closes s abortively, so that the other end sees a reset rather than an orderly close.
void ResetConnection(ScopedSocket& s);

// Repeats check (every millisecond) until it holds or limit ms have passed; its last answer.
template <typename Check>
bool Eventually(Check check, DWORD limit = 5000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (check()) return true;
    if (GetTickCount() - start > limit) return false;
    Sleep(1);
  }
}

}  // namespace quillet::testing
