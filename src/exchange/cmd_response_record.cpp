// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#include "exchange/cmd_response_record.h"

#include <cstdio>

#include "xml/xml_text.h"

namespace quillet {
namespace {

void AppendElement(std::string& out, const char* name, const std::string& value) {
  out += "\t\t<";
  out += name;
  out += '>';
  out += EscapeXmlText(value);
  out += "</";
  out += name;
  out += ">\r\n";
}

}  // namespace

CmdResponseRecord::CmdResponseRecord(const std::string& userTraceData)
    : UserTraceData(userTraceData) {}

// Hosts match on these texts; they are part of the control's interface, typos included. There
// is no default, so the compiler names any code of ReturnCode that has no line here.
const char* CmdResponseRecord::BuiltInText(ReturnCode code) {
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
    // Their callers always give a text of their own.
    case ReturnCode::kSuccess:
    case ReturnCode::kRequestInvalid:
    case ReturnCode::kPinPadError:
    case ReturnCode::kMerchantMismatch:
    case ReturnCode::kNotCanadianDebit:
      return nullptr;
  }
  return nullptr;  // a caller's own code
}

void CmdResponseRecord::SetReturnCode(ReturnCode code, const std::string& text) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(code));
  VornReturnCode = digits;
  if (!text.empty()) {
    TextResponse = text;
    return;
  }
  if (const char* builtIn = BuiltInText(code)) TextResponse = builtIn;
}

std::string CmdResponseRecord::BuildResponse() const {
  std::string out = "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n";
  AppendElement(out, "ResponseOrigin", ResponseOrigin);
  AppendElement(out, "VornReturnCode", VornReturnCode);
  AppendElement(out, "CmdStatus", CmdStatus);
  AppendElement(out, "TextResponse", TextResponse);
  if (!IpAddress.empty()) AppendElement(out, "IpAddress", IpAddress);
  if (!UserTraceData.empty()) AppendElement(out, "UserTraceData", UserTraceData);
  out += "\t</CmdResponse>\r\n</RStream>\r\n";
  return out;
}

std::string CmdResponseRecord::Describe(ReturnCode code) {
  const char* text = BuiltInText(code);
  const std::string number = std::to_string(static_cast<int>(code));
  return text == nullptr ? number : number + " " + text;
}

std::string CodedResponse(ReturnCode code, const std::string& traceText,
                          const std::string& text) {
  CmdResponseRecord record(traceText);
  record.SetReturnCode(code, text);
  return record.BuildResponse();
}

}  // namespace quillet
