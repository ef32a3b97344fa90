// ClientSocket: the control's one TCP client connection to a payment server, over Winsock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <string>

#include "exchange/cmd_response_record.h"
#include "framework/scoped_handle.h"
#include "framework/scoped_socket.h"
#include "framework/wait_pump.h"

namespace quillet {

// One connection for one operation: construct, Connect, then Send / DataAvailable / Receive /
// IsConnected, then Close or destroy. Each object starts Winsock for itself (version 2.0) and
// ends it in its destructor, so any number may live at once; every object belongs to the one
// thread that made it. Failures of Connect are return codes (ReturnCode of the response record);
// Send, Receive and DataAvailable report only what the platform returned.
class ClientSocket {
 public:
  using StartupFunction = int(WSAAPI*)(WORD, LPWSADATA);

  // startup is the platform's WSAStartup; another function lets a test make it fail.
  explicit ClientSocket(StartupFunction startup = &::WSAStartup);
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
  virtual ~ClientSocket();

  bool IsStarted() const { return started; }

  // Connects to a dotted IPv4 address within timeoutSeconds, without blocking the thread: the
  // wait polls every millisecond and runs one pass of pump per poll. While the pump has a Cancel
  // button (the processing dialog's window exists) only that button counts; otherwise cancelFlag
  // counts, and is cleared when acted on. False sets errorCode: 3008 no Winsock, 3004 already
  // connected, 3005 no socket, 3006 refused, failed, not an address or too late, 3011 cancelled.
  bool Connect(const std::string& hostText, int portNumber, ReturnCode& errorCode,
               CancelFlag& cancelFlag, WaitPump& pump, int timeoutSeconds);

  // One send call with flags 0; a length below 1 means up to the first NUL. Returns the count
  // sent or SOCKET_ERROR; a partial send is not retried.
  int Send(const char* text, int length);
  int Send(const std::string& text) { return Send(text.data(), static_cast<int>(text.size())); }

  // At least one received byte waits to be read.
  bool DataAvailable();
  // One recv call: the count read, 0 after the peer closed in order, or SOCKET_ERROR.
  int Receive(char* buffer, int capacity);

  // Whether the connection is still alive, judged from a zero-time select and a one-byte peek
  // (the byte stays queued). Leaves the socket in blocking mode, except after the errors that
  // say the socket itself is gone.
  bool IsConnected();

  // True when the mode could NOT be changed.
  bool SetNonBlocking(bool on);

  // A wait on this connection sleeps between its passes until the connection has news (the
  // events asked for: FD_CONNECT, FD_READ, FD_CLOSE), input arrives for the thread (when a pump
  // is given; without one no messages are looked at), or milliseconds pass. Watching keeps the
  // socket in non-blocking mode (IsConnected leaves the mode alone then); EndWatch leaves it
  // blocking again when asked. Without a watch (or when the watch could not be set up) the
  // sleep lasts one millisecond, as a poll.
  void BeginWatch(long events);
  void EndWatch(bool blocking);
  // True when the sleep ended for news or input, false when its time ran out (with a watch).
  bool SleepUntilActivity(WaitPump* pump, DWORD milliseconds);
  bool Watching() const { return watching_; }

  // Shuts down and closes the connection, ignoring errors. Safe when nothing is open.
  void Close();

  // Resolves the host after the last "@" of name (user@host names the host) to dotted text.
  // 0: written to out; 1: it and its NUL need more than capacity bytes (out untouched);
  // 2: not resolved. Winsock must be started on the thread (any live ClientSocket does that).
  static int ResolveHostAddress(const std::string& name, char* out, size_t capacity);

  // The core's IsDottedAddress: the texts Connect takes as an address rather than a name.
  static bool IsDottedAddress(const std::string& text);

  // Size of the host field; a host text must leave room there for its NUL.
  static constexpr size_t kHostCapacity = 36;

 private:
  // Connect without its trace line.
  bool ConnectWithin(const std::string& hostText, int portNumber, ReturnCode& errorCode,
                     CancelFlag& cancelFlag, WaitPump& pump, int timeoutSeconds);
  bool FailConnect(ReturnCode code, ReturnCode& errorCode);
  // Back to blocking after a peek, unless a watch keeps the socket non-blocking.
  void RestoreBlocking();

  // Field names follow the connection record every caller knows.
  unsigned int port = 0;
  char host[kHostCapacity] = {};
  int family = 0;
  int type = 0;
  WSADATA wsaData = {};
  ScopedSocket socket;
  sockaddr_in peer = {};
  bool started = false;
  // What this connection carried, for the trace.
  unsigned long long sent_ = 0;
  unsigned long long received_ = 0;
  bool tracedOpen_ = false;
  // Made at the first watch and kept while the connection lasts.
  ScopedHandle watchEvent_;
  bool watching_ = false;
};

}  // namespace quillet
