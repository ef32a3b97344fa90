// The return codes of the control's own outcomes and the standard text of each.
#pragma once

#include <string>

namespace quillet {

// The return codes of the control's own outcomes. A code outside this set (a caller's own) is
// still a ReturnCode: static_cast<ReturnCode>(3009) renders as 003009 with no standard text.
enum class ReturnCode : int {
  kSuccess = 0,
  kInProcess = 3002,
  kSendFailed = 3003,
  kSocketInUse = 3004,
  kSocketCreateFailed = 3005,
  kConnectFailed = 3006,
  kConnectionLost = 3007,
  kTcpInitFailed = 3008,
  kResponseTimeout = 3010,
  kCancelled = 3011,
  kCryptoFailed = 3012,
  kThreadedStarted = 3014,
  kHostAddressFailed = 3016,
  kEventThreadFailed = 3017,
  kDnsThreadFailed = 3018,
  kRequestInvalid = 3050,
  kNoServer = 3051,
  kWorkerCoInitFailed = 3053,
  kBadPacket = 3054,
  kPinPadError = 3055,
  kMerchantMismatch = 3066,
  kNotCanadianDebit = 3067,
};

// The standard text of a code, or nullptr when it has none: those whose callers always give a
// text of their own, and a caller's own codes.
[[nodiscard]] const char* ReturnCodeText(ReturnCode code);

// The code as a response carries it: six digits, "003006"; a negative code keeps its sign.
[[nodiscard]] std::string ReturnCodeDigits(ReturnCode code);

// "3006 <its standard text>", or the number alone: how the trace names a code.
[[nodiscard]] std::string DescribeReturnCode(ReturnCode code);

}  // namespace quillet
