// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#pragma once

#include <string>

namespace quillet {

// The six fields of a locally built CmdResponse. A record nobody changes renders as code
// 999999, "Error", "Unknown Error". Callers that succeed set the fields directly; failures go
// through SetReturnCode so every code carries its standard text.
class CmdResponseRecord {
 public:
  explicit CmdResponseRecord(const std::string& userTraceData = std::string());
  CmdResponseRecord(const CmdResponseRecord&) = default;
  CmdResponseRecord& operator=(const CmdResponseRecord&) = default;
  virtual ~CmdResponseRecord() = default;

  // Stores the code as "%06d". A non-empty text wins; otherwise the code's built-in text, if it
  // has one; otherwise the previous text stays. CmdStatus is never touched here.
  void SetReturnCode(int code, const std::string& text);

  // The response document, every line ending in CR LF and the field values escaped.
  std::string BuildResponse() const;

  // Built-in text of a return code, or nullptr when the code has none.
  static const char* BuiltInText(int code);

  std::string ResponseOrigin = "Client";
  std::string VornReturnCode = "999999";
  std::string CmdStatus = "Error";
  std::string TextResponse = "Unknown Error";
  std::string IpAddress;
  std::string UserTraceData;
};

// Return codes the control produces itself.
enum ReturnCode : int {
  kRcSuccess = 0,
  kRcInProcess = 3002,
  kRcSendFailed = 3003,
  kRcSocketInUse = 3004,
  kRcSocketCreateFailed = 3005,
  kRcConnectFailed = 3006,
  kRcConnectionLost = 3007,
  kRcTcpInitFailed = 3008,
  kRcResponseTimeout = 3010,
  kRcCancelled = 3011,
  kRcCryptoFailed = 3012,
  kRcThreadedStarted = 3014,
  kRcHostAddressFailed = 3016,
  kRcEventThreadFailed = 3017,
  kRcDnsThreadFailed = 3018,
  kRcRequestInvalid = 3050,
  kRcNoServer = 3051,
  kRcWorkerCoInitFailed = 3053,
  kRcBadPacket = 3054,
  kRcPinPadError = 3055,
  kRcMerchantMismatch = 3066,
  kRcNotCanadianDebit = 3067,
};

}  // namespace quillet
