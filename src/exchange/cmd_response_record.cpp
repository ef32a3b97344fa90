// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#include "exchange/cmd_response_record.h"

#include "xml/xml_text.h"

namespace quillet {

CmdResponseRecord::CmdResponseRecord(const std::string& userTraceData)
    : UserTraceData(userTraceData) {}

void CmdResponseRecord::SetReturnCode(ReturnCode code, const std::string& text) {
  VornReturnCode = ReturnCodeDigits(code);
  if (!text.empty()) {
    TextResponse = text;
    return;
  }
  // A code without a standard text yields a null pointer, which must not reach the string
  // assignment.
  if (const char* standard = ReturnCodeText(code)) TextResponse = standard;
}

std::string CmdResponseRecord::BuildResponse() const {
  std::string elements;
  AppendResponseElement(elements, "ResponseOrigin", ResponseOrigin);
  AppendResponseElement(elements, "VornReturnCode", VornReturnCode);
  AppendResponseElement(elements, "CmdStatus", CmdStatus);
  AppendResponseElement(elements, "TextResponse", TextResponse);
  // The four elements above are written even when empty; these two are left out instead.
  if (!IpAddress.empty()) AppendResponseElement(elements, "IpAddress", IpAddress);
  if (!UserTraceData.empty()) AppendResponseElement(elements, "UserTraceData", UserTraceData);
  return ResponseDocument(elements);
}

CmdResponseRecord SuccessRecord(ReturnCode code, const std::string& traceText,
                                const std::string& text) {
  CmdResponseRecord record(traceText);
  record.CmdStatus = "Success";
  // Must come before SetReturnCode: for a code with no text of its own, the default "Unknown
  // Error" would otherwise stay in a success.
  record.TextResponse.clear();
  record.SetReturnCode(code, text);
  return record;
}

std::string CodedResponse(ReturnCode code, const std::string& traceText,
                          const std::string& text) {
  // CmdStatus keeps its default "Error" here whatever the code, since SetReturnCode leaves it
  // alone.
  CmdResponseRecord record(traceText);
  record.SetReturnCode(code, text);
  return record.BuildResponse();
}

// Only value is escaped; name goes in as it stands, so it must already be a valid element name.
// CmdStatus with "Error" appends two tabs, <CmdStatus>Error</CmdStatus> and CR LF.
void AppendResponseElement(std::string& elements, const char* name, const std::string& value) {
  elements += "\t\t<";
  elements += name;
  elements += '>';
  elements += EscapeXmlText(value);
  elements += "</";
  elements += name;
  elements += ">\r\n";
}

// Inserts elements unescaped, so values must be escaped beforehand.
std::string ResponseDocument(const std::string& elements) {
  return "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n" + elements +
         "\t</CmdResponse>\r\n</RStream>\r\n";
}

}  // namespace quillet
