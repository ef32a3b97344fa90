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
// Send, Receive and DataAvailable report only what the platform returned. The connection's
// liveness and whether bytes wait are judged by recv itself after its network events wake a wait
// (bytes, 0 for an orderly close, or the error), read on until it would block; only the connect's
// answer and a send's room are taken from the events' record (WSAEnumNetworkEvents).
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
  // wait sleeps until the connect's answer (FD_CONNECT and its error), input or the cancel poll,
  // and runs one pass of pump per wake. While the pump has a Cancel button (the processing
  // dialog's window exists) only that button counts; otherwise cancelFlag counts, and is cleared
  // when acted on. False sets errorCode: 3008 no Winsock, 3004 already
  // connected, 3005 no socket, 3006 refused, failed, not an address or too late, 3011 cancelled.
  bool Connect(const std::string& hostText, int portNumber, ReturnCode& errorCode,
               CancelFlag& cancelFlag, WaitPump& pump, int timeoutSeconds);

  // Sends text with flags 0; a length below 1 means up to the first NUL. The socket is
  // non-blocking for its life, so a send that finds no room waits for it (FD_WRITE), without
  // pumping, for at most milliseconds in all: without a limit it sends all of it, as a blocking
  // send would (the request's); with 0 only what the platform takes at once (the sends inside a
  // pumping wait, which must not stop pumping). Returns the count sent (with a limit, what went
  // before the time ran out or the platform refused) or SOCKET_ERROR when nothing went, or when a
  // send without a limit could not send all of it.
  int Send(const char* text, int length, DWORD milliseconds = INFINITE);
  int Send(const std::string& text, DWORD milliseconds = INFINITE) {
    return Send(text.data(), static_cast<int>(text.size()), milliseconds);
  }

  // At least one received byte waits to be read. After news (a wake, FD_READ) it asks recv,
  // which may take bytes early; they are kept and handed out first by Receive.
  bool DataAvailable();
  // The bytes taken early, or else one recv call: the count read, 0 after the peer closed in
  // order, or SOCKET_ERROR. What it says of the connection is kept for DataAvailable and
  // IsConnected.
  int Receive(char* buffer, int capacity);

  // Whether the connection is still alive: false once the peer reset it, or closed it in order
  // and nothing it sent is left unread (the bytes left stay queued, or are taken early for
  // Receive), or the socket is gone. While a recv is still to say what came (news, or bytes read
  // and the socket not yet found empty) it asks one, so a close that came with the last bytes is
  // heard at once.
  bool IsConnected();

  // A wait on this connection sleeps between its passes until the connection has news (its
  // network events: FD_CONNECT, FD_READ, FD_CLOSE, FD_WRITE after a send found no room), input
  // arrives for the thread (when a pump is given; without one no messages are looked at), or
  // milliseconds pass; it does not sleep while news already taken waits to be acted on (bytes
  // to read, the connect's answer, the connection's end). Without a connection the sleep lasts
  // one millisecond, as a poll. True when the sleep ended for news or input.
  //
  // DataAvailable and IsConnected answer from the news the last sleep took, once each after
  // it; called again without a sleep between (a caller that polls them), they look for news
  // first: the event, and when it was set a recv (WSAEnumNetworkEvents while connecting).
  bool SleepUntilActivity(WaitPump* pump, DWORD milliseconds);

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
  // Takes the network events Winsock recorded since the last look into the news below, once
  // the event's signal has been taken.
  void TakeNews();
  // Takes the news when the event says there is any (a sleep that woke for it took it already).
  void LookForNews();
  // The news of a signalled event: the connect's answer from the record while it waits for one,
  // else left for recv to tell.
  void HearEvent();
  // Whether news taken waits to be acted on, so that a sleep would wait for nothing.
  bool NewsPending() const {
    return readable_ || gone_ || connectAnswered_ || earlyBegin_ < earlyEnd_;
  }
  // One recv into the early bytes, when none are held and a recv is still to say what came:
  // bytes are kept for Receive, 0 ends the connection, an error is judged as Receive's is.
  void ReadEarly();
  // What a failed recv says of the connection.
  void TakeReceiveError(int error);
  // Waits for FD_WRITE after a send found no room; false when the time ran out or the
  // connection ended first.
  bool WaitForRoom(DWORD start, DWORD milliseconds);
  // Forgets the news of the connection before (a new socket, or none).
  void ForgetNews();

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
  // Signalled by the connection's network events: one selection, made when the socket is
  // made and kept until it closes (it also keeps the socket non-blocking). The event, which
  // resets itself as it is taken, is made at the first connect and kept for the object.
  ScopedHandle newsEvent_;
  // The news taken so far of this connection.
  bool connecting_ = false;       // the connect waits for its answer
  bool connectAnswered_ = false;  // FD_CONNECT came then and the connect has not acted on it
  int connectError_ = 0;          // its error: 0 connected, else refused or failed
  // News came (a wake, FD_READ, an orderly FD_CLOSE) or a recv took bytes, and no recv since
  // found the socket empty or the connection over: the next recv is to say what came.
  bool readable_ = false;
  bool writable_ = false;         // FD_WRITE came and no send since found no room
  bool gone_ = false;             // reset, closed with nothing left, or the socket failed
  // Bytes recv took before the caller asked for them (DataAvailable, IsConnected), handed out by
  // Receive before anything else; [earlyBegin_, earlyEnd_) of early_ is still to go.
  static constexpr int kEarlySize = 4096;
  char early_[kEarlySize] = {};
  int earlyBegin_ = 0;
  int earlyEnd_ = 0;
  // Whether the last sleep's news is still to be used by DataAvailable and by IsConnected.
  bool sleptForData_ = false;
  bool sleptForLiveness_ = false;
};

}  // namespace quillet
