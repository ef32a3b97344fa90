// RunTransaction: one request carried to a server the way the control carries it, for the tests.
#pragma once

#include <windows.h>

#include <string>

#include "exchange/cmd_response_record.h"

namespace quillet::testing {

struct TransactionResult {
  ReturnCode connectCode = ReturnCode::kSuccess;  // kSuccess when connected
  bool loggedIn = false;
  std::string loginResponse;
  bool replied = false;
  std::string reply;
};

// Connects to 127.0.0.1:port, logs in with the test passphrase, sends flatRequest enciphered
// with the trace text, then aborts abort messages, and reads until a reply has come or the
// server closed, for at most waitLimit ms. loginLimit: the login's own wait (0: the control's).
TransactionResult RunTransaction(unsigned short port, const std::string& flatRequest,
                                 const std::string& traceText, int aborts = 0,
                                 DWORD waitLimit = 10000,
                                 const std::string& password = "Secret Pw", DWORD loginLimit = 0);

}  // namespace quillet::testing
