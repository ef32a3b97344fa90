// The return codes of the control's own outcomes and the standard text of each.
#include "core/return_codes.h"

#include <cstdio>

namespace quillet {

// Hosts match on these texts; they are part of the control's interface, typos included. There
// is no default, so the compiler names any code of ReturnCode that has no line here.
const char* ReturnCodeText(ReturnCode code) {
  switch (code) {
    case ReturnCode::kInProcess: return "In Process!";
    case ReturnCode::kSendFailed: return "Socket Error sending request";
    case ReturnCode::kSocketInUse: return "Socket already open or in use.";
    case ReturnCode::kSocketCreateFailed: return "Socket Creation failed";
    case ReturnCode::kConnectFailed: return "Socket Connection failed.";
    case ReturnCode::kConnectionLost: return "Socket Connection Lost.";
    case ReturnCode::kTcpInitFailed: return "TCP/IP Failed to Initialize!";
    case ReturnCode::kResponseTimeout: return "Timeout Waiting for Server Response!";
    case ReturnCode::kCancelled: return "Connection Cancelled.";
    case ReturnCode::kCryptoFailed:
      return "128 bit CryptoAPI Failed. Requires IE5(or higher) with High Encryption Pack";
    case ReturnCode::kThreadedStarted: return "Threaded Auth Started Expect Response Event.";
    case ReturnCode::kHostAddressFailed: return "Get Host Address Failed!";
    case ReturnCode::kEventThreadFailed: return "Failed To Start Event Thread!";
    case ReturnCode::kDnsThreadFailed: return "Failed To Start DNS Lookup Thread!";
    case ReturnCode::kNoServer: return "No Connection to any Server!";
    case ReturnCode::kWorkerCoInitFailed: return "CoInitialize failed on Worker Thread!";
    case ReturnCode::kBadPacket: return "Bad Message Packet From Tenvora!";
    case ReturnCode::kMerchantMismatch:
      return "The MerchantId Supplied does NOT match the PinPad SerialNo.";
    case ReturnCode::kNotCanadianDebit: return "Not a Canadian Debit Card.";
    // Their callers always give a text of their own.
    case ReturnCode::kSuccess:
    case ReturnCode::kRequestInvalid:
    case ReturnCode::kPinPadError:
      return nullptr;
  }
  return nullptr;  // a caller's own code
}

std::string ReturnCodeDigits(ReturnCode code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(code));
  return digits;
}

std::string DescribeReturnCode(ReturnCode code) {
  const char* text = ReturnCodeText(code);
  const std::string number = std::to_string(static_cast<int>(code));
  return text == nullptr ? number : number + " " + text;
}

}  // namespace quillet
