// RequestInspector: the current request, its server overrides and its flattened wire form.
#pragma once

#include <string>

namespace quillet {

// The control's holder of the request in progress. The control calls Reset, stores xmlCommand
// and clientServerPassword, and the exchange calls Inspect once on a thread that has
// initialised COM, then chooses the server from ipAddress/ipPort and sends flatRequest.
//
// flatRequest is a list of name=value pairs, each followed by one FS (0x1C), in document order:
// "TStream" = the request type, then every text node named by the element that holds it.
//   <TStream><Transaction><MerchantID>123</MerchantID></Transaction></TStream>
//   -> "TStream=Transaction" FS "MerchantID=123" FS
class RequestInspector {
 public:
  RequestInspector() = default;
  RequestInspector(const RequestInspector&) = default;
  RequestInspector& operator=(const RequestInspector&) = default;
  virtual ~RequestInspector() = default;

  // Empties every text and sets ipPort to 0, ready for the next request. The request, its flat
  // form and the password are overwritten first: they carry the card's track and a secret.
  void Reset();
  // Parses xmlCommand, takes the first IpAddress and IpPort elements out as the overrides and
  // appends the rest of the document to flatRequest. On false the reason is in GetErrorText and
  // flatRequest may hold a part of the pairs; it must not be sent.
  bool Inspect();
  std::string GetErrorText() const { return errorText; }

  int ipPort = 0;              // 0 = no override
  std::string ipAddress;       // empty = no override
  std::string flatRequest;
  std::string clientServerPassword;  // kept for the exchange; never read here
  std::string xmlCommand;

 private:
  bool Fail(std::string text);

  std::string errorText;
};

}  // namespace quillet
