// RunExchange and RunExchangeThreaded: one stored request carried to a payment server and back.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/process_control.h"
#include "core/server_address.h"
#include "exchange/server_link.h"
#include "framework/wait_pump.h"
#include "xml/request_inspector.h"

namespace quillet {

// How long the exchange waits for the login and for the reply. The product keeps the defaults:
// the login's fixed 30 s and the control's ResponseTimeout; tests shorten them.
struct ExchangeLimits {
  DWORD loginMilliseconds = ServerLink::kLoginTimeLimit;
  DWORD responseMilliseconds = 0;  // 0: ResponseTimeout seconds
};

// What one exchange reads and writes of the control's state. The caller has made the control
// busy, reset the inspector and stored the request, the password and the trace text; the busy
// rule keeps every other writer away while the exchange runs, also on a worker thread.
struct ExchangeState {
  RequestInspector& requestInspector;
  ServerList& serverList;          // tried in order; reordered after failures
  CancelFlag& cancelRequested;     // polled, and cleared when acted on
  const std::string& userTraceData;  // sent on the wire and put into every record made here
  int connectTimeout;              // seconds for each connection attempt
  int responseTimeout;             // seconds for the reply
  ExchangeLimits limits = {};
  // Raised when nobody will hear the response (the host let the control go): the exchange
  // then ends before it sends the request, with 3011, instead of paying for nothing.
  const SharedFlag* abandoned = nullptr;
};

// How far one exchange got, for a caller that must know whether the server may have acted on the
// request although no reply of its own came back (a payment that may have to be reversed).
struct ExchangeReport {
  // The request message was handed to the connection: from here on the server may have it.
  bool requestSent = false;
  // The response is the server's reply, as it came; otherwise it is a record made here.
  bool replyReturned = false;
};

// The synchronous exchange, on the control's thread. dialog is the caller's processing dialog,
// shown only when processControl shows it (0; left up afterwards); every wait pumps the thread's
// messages, through the dialog while its window exists. plain is a pump without a Cancel
// button, used where the dialog's Cancel must not be taken (the login). Returns the response
// document: the server's reply as it came (deciphered), or a record of what went wrong; report,
// when given, says which of the two and whether the request went out.
std::string RunExchange(ExchangeState& state, ProcessControl processControl,
                        const std::string& password, WaitPump& dialog, WaitPump& plain,
                        ExchangeReport* report = nullptr);

// The threaded exchange, on a worker thread that has initialised COM: the same steps with the
// password taken from the inspector, nothing shown and no pumping while the reply is awaited
// (connect and login drain the worker's own queue through plain). Hands the response document
// to postResult exactly once.
void RunExchangeThreaded(ExchangeState& state, WaitPump& plain,
                         const std::function<void(std::string)>& postResult);

}  // namespace quillet
