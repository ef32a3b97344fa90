// The server's side of the payment-server wire protocol: its messages, and the client's read back.
#pragma once

#include <string>

namespace quillet {

// The layouts are the ones drawn in core/server_message.h (messages 1, 3, 4, 6 and 8 are
// the server's). Keyword texts are passed in so that a test can send them in any case.

// 1: keyword [RS challenge US] [DC1 public key DC2] ETX; an empty field leaves its part out.
std::string BuildGreeting(const std::string& keyword, const std::string& challengeHex,
                          const std::string& publicKeyHex);
// 3: keyword [RS answer US] ETX.
std::string BuildVerified(const std::string& keyword, const std::string& answerHex);
// 4: keyword STX document ETX.
std::string BuildRefusal(const std::string& keyword, const std::string& document);
// 6 and 8 are both text ETX: progress is text with a progress word, a reply header STX payload.
std::string BuildProgress(const std::string& text);
std::string BuildReply(const std::string& header, const std::string& payload);

// Message 2 without its ETX: FS [RS answer US] DC1 challenge DC2 password.
struct LoginMessage {
  std::string answer;
  std::string clientChallenge;
  std::string password;
};
bool ParseLoginMessage(const std::string& message, LoginMessage& out);

// Messages 5 and 7 without their ETX: trace FS type STX rest, where a "200" request's rest is
// body DC1 key DC2 and an "A00" abort's rest is "ABORT REQUEST".
struct ClientMessage {
  std::string traceText;
  std::string type;
  std::string bodyHex;
  std::string keyHex;
};
bool ParseClientMessage(const std::string& message, ClientMessage& out);

}  // namespace quillet
