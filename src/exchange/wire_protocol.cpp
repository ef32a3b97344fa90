// The messages the control sends to a payment server.
#include "exchange/wire_protocol.h"

namespace quillet {

// Holds the text side of the protocol: server bytes are gathered until an ETX turns up, and each
// client message is built as one string. The builders insert fields exactly as given, so the
// delimiters alone tell the reader where one ends.
size_t IncomingMessage::Append(const char* bytes, size_t count) {
  const size_t from = text_.size();
  text_.append(bytes, count);
  const size_t etx = text_.find(kEtx, from);
  // With "ab" held, a read of "cd", ETX, "e" starts at 2 and finds the ETX at 4, so 4 - 2 + 1 = 3
  // bytes count as searched; the "e" stays in text_ uncounted.
  searched_ += etx == std::string::npos ? count : etx - from + 1;
  return etx;
}

std::string OverlongMessageText(size_t limit) {
  return "The server sent more than " + std::to_string(limit) +
         " bytes without ending its message; the connection was closed.";
}

std::string BuildLoginMessage(const std::string& answer, const std::string& clientChallenge,
                              const std::string& password) {
  // Sized once, so no outgrown buffer is left behind with the password in it.
  std::string message;
  message.reserve(answer.size() + clientChallenge.size() + password.size() + 6);
  message += kFs;
  if (!answer.empty()) {
    message += kRs;
    message += answer;
    message += kUs;
  }
  message += kDc1;
  message += clientChallenge;
  message += kDc2;
  message += password;
  message += kEtx;
  return message;
}

std::string BuildRequestMessage(const std::string& traceText, const std::string& bodyHex,
                                const std::string& exportedKeyHex) {
  std::string message = traceText;
  message += kFs;
  message += "200";
  message += kStx;
  message += bodyHex;
  message += kDc1;
  message += exportedKeyHex;
  message += kDc2;
  message += kEtx;
  return message;
}

std::string BuildAbortMessage(const std::string& traceText) {
  std::string message = traceText;
  message += kFs;
  message += "A00";
  message += kStx;
  message += "ABORT REQUEST";
  message += kEtx;
  return message;
}

// Works byte for byte, so positions in the copy fit the original: Login finds the STX here and
// cuts the received text there.
std::string UpperCaseCopy(const std::string& text) {
  std::string copy = text;
  for (char& c : copy) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return copy;
}

}  // namespace quillet
