// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#pragma once

#include <string>

namespace quillet {

// The return codes of the control's own outcomes. A code outside this set (a caller's own) is
// still a ReturnCode: static_cast<ReturnCode>(3009) renders as 003009 with no built-in text.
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
  void SetReturnCode(ReturnCode code, const std::string& text);

  // The response document, every line ending in CR LF and the field values escaped.
  std::string BuildResponse() const;

  // Built-in text of a return code, or nullptr when the code has none.
  static const char* BuiltInText(ReturnCode code);
  // "3006 <its built-in text>", or the number alone: how the trace names a code.
  static std::string Describe(ReturnCode code);

  std::string ResponseOrigin = "Client";
  std::string VornReturnCode = "999999";
  std::string CmdStatus = "Error";
  std::string TextResponse = "Unknown Error";
  std::string IpAddress;
  std::string UserTraceData;
};

// The response document of a failure or a plain code: a fresh record with traceText as its
// UserTraceData and code set by SetReturnCode with text (empty: the code's built-in text).
std::string CodedResponse(ReturnCode code, const std::string& traceText = std::string(),
                          const std::string& text = std::string());

}  // namespace quillet
