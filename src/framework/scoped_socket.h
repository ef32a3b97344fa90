// The holder for a Winsock socket.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework/scoped_handle.h"

namespace quillet {

struct SocketTraits {
  using Handle = SOCKET;
  static Handle Empty() { return INVALID_SOCKET; }
  static bool IsValid(Handle h) { return h != INVALID_SOCKET && h != 0; }
  static void Close(Handle h) { closesocket(h); }
};

using ScopedSocket = ScopedObject<SocketTraits>;

}  // namespace quillet
