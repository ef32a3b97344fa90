// CmdResponseRecord: an outcome the control produced itself, rendered as an RStream document.
#pragma once

#include <string>

#include "core/return_codes.h"

namespace quillet {

// The six fields of a locally built CmdResponse. A record nobody changes renders as code
// 999999, "Error", "Unknown Error". A success is made by SuccessRecord below and a failure
// goes through SetReturnCode, so every code carries its standard text and every success the
// same status.
class CmdResponseRecord {
 public:
  explicit CmdResponseRecord(const std::string& userTraceData = std::string());
  CmdResponseRecord(const CmdResponseRecord&) = default;
  CmdResponseRecord& operator=(const CmdResponseRecord&) = default;
  virtual ~CmdResponseRecord() = default;

  // Stores the code as "%06d". A non-empty text wins; otherwise the code's standard text, if it
  // has one; otherwise the previous text stays. CmdStatus is never touched here.
  void SetReturnCode(ReturnCode code, const std::string& text);

  // The response document, every line ending in CR LF and the field values escaped.
  std::string BuildResponse() const;

  std::string ResponseOrigin = "Client";
  std::string VornReturnCode = "999999";
  std::string CmdStatus = "Error";
  std::string TextResponse = "Unknown Error";
  std::string IpAddress;
  std::string UserTraceData;
};

// The record of an outcome that went through: CmdStatus "Success", traceText as its
// UserTraceData, code (kSuccess, or kThreadedStarted for a request that is under way) and text,
// or the code's standard text when text is empty; a code with neither has an empty text.
CmdResponseRecord SuccessRecord(ReturnCode code, const std::string& traceText = std::string(),
                                const std::string& text = std::string());

// The response document of a failure or a plain code: a fresh record with traceText as its
// UserTraceData and code set by SetReturnCode with text (empty: the code's standard text).
std::string CodedResponse(ReturnCode code, const std::string& traceText = std::string(),
                          const std::string& text = std::string());

// The one form of a CmdResponse document, for the control's records and the simulated
// server's replies alike: elements, as AppendResponseElement writes them, inside CmdResponse
// inside RStream, every line ending in CR LF.
void AppendResponseElement(std::string& elements, const char* name, const std::string& value);
std::string ResponseDocument(const std::string& elements);

}  // namespace quillet
