// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#include "exchange/cmd_response_record.h"

#include <cstdio>

#include "xml/xml_text.h"

namespace quillet {
namespace {

struct CodeText {
  int code;
  const char* text;
};

// Hosts match on these texts; they are part of the control's interface, typos included.
constexpr CodeText kCodeTexts[] = {
    {3002, "In Process!"},
    {3003, "Socket Error sending request"},
    {3004, "Socket already open or in use."},
    {3005, "Socket Creation failed"},
    {3006, "Socket Connection failed."},
    {3007, "Socket Connection Lost."},
    {3008, "TCP/IP Failed to Initialize!"},
    {3010, "Timeout Waiting for Server Response!"},
    {3011, "Connection Cancelled."},
    {3012, "128 bit CryptoAPI Failed. Requires IE5(or higher) with High Encryption Pack"},
    {3014, "Threaded Auth Started Expect Response Event."},
    {3016, "Get Host Address Failed!"},
    {3017, "Failed To Start Event Thread!"},
    {3018, "Failed To Start DNS Lookup Thread!"},
    {3051, "No Connection to any Server!"},
    {3053, "CoInitialize failed on Worker Thread!"},
    {3054, "Bad Message Packet From Tenvora!"},
};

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

const char* CmdResponseRecord::BuiltInText(int code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

void CmdResponseRecord::SetReturnCode(int code, const std::string& text) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", code);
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

}  // namespace quillet
