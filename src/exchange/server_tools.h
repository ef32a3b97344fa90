// The server-list tools below the control: name lookups for the server list, and the pings.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <string>

#include "core/server_address.h"
#include "exchange/client_socket.h"
#include "framework/wait_pump.h"

namespace quillet {

// ClientSocket::ResolveHostAddress, or a stand-in for it in the tests.
using ResolveFunction = int (*)(const std::string& name, char* out, size_t capacity);

// The work item of one lookup thread (ServerIPConfig, GetIPAddressFromHostName). It lives on the
// stack of the method that runs the lookup, which waits for the thread to end before it goes;
// the worker writes result and, for a host list, the control's server list.
class LookupJob {
 public:
  LookupJob(ServerList& list, CancelFlag& cancel, bool show, const std::string& text)
      : serverList(list), cancelFlag(cancel), showDialog(show), input(text) {}
  LookupJob(const LookupJob&) = delete;
  LookupJob& operator=(const LookupJob&) = delete;
  virtual ~LookupJob() = default;

  WaitPump* dialog = nullptr;  // the processing dialog shown for this lookup; none when not shown
  std::string result;          // the response document
  ServerList& serverList;      // the list a host-list lookup fills
  CancelFlag& cancelFlag;      // the control's CancelRequested, polled when there is no dialog
  bool showDialog;
  std::string input;           // the host list or the host name

  // Raised on the control's thread when the host quits during the lookup: a host list stops
  // before its next name, as after a cancel.
  SharedFlag abandoned{false};

  // What the lookups call; tests put stand-ins here.
  ClientSocket::StartupFunction startup = &::WSAStartup;
  ResolveFunction resolve = &ClientSocket::ResolveHostAddress;
};

// Lookup results go into a buffer this size: a dotted IPv4 address and its NUL fit.
inline constexpr size_t kLookupBufferSize = 20;

// The lookup thread's bodies. ResolveHostList empties the list first, then fills it as
// ReadHostList reads the host list, looking for a cancel before every name; its answer is
// "Success" with the number of entries now in the list (3008 when Winsock does not start).
// ResolveOneHost answers "Success" with the address in IpAddress, or 3016; it never touches the
// list.
void ResolveHostList(LookupJob& job);
void ResolveOneHost(LookupJob& job);

}  // namespace quillet
