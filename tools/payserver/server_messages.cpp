// Building the server's messages and taking the client's apart.
#include "tools/payserver/server_messages.h"

#include "core/server_message.h"

namespace quillet {
namespace {

// The text between open and the next close at or after from; false when either is missing.
bool Between(const std::string& text, size_t from, char open, char close, std::string& out,
             size_t* end) {
  // The search for close starts one past open, so equal marks would still need two characters. An
  // empty field, with close right after open, succeeds and gives an empty string.
  const size_t first = text.find(open, from);
  if (first == std::string::npos) return false;
  const size_t last = text.find(close, first + 1);
  if (last == std::string::npos) return false;
  out = text.substr(first + 1, last - first - 1);
  if (end) *end = last + 1;
  return true;
}

}  // namespace

std::string BuildGreeting(const std::string& keyword, const std::string& challengeHex,
                          const std::string& publicKeyHex) {
  std::string message = keyword;
  // The marks go in with the field or not at all, so a client never sees an empty RS US pair.
  if (!challengeHex.empty()) message += kRs + challengeHex + kUs;
  if (!publicKeyHex.empty()) message += kDc1 + publicKeyHex + kDc2;
  return message + kEtx;
}

std::string BuildVerified(const std::string& keyword, const std::string& answerHex) {
  std::string message = keyword;
  if (!answerHex.empty()) message += kRs + answerHex + kUs;
  return message + kEtx;
}

std::string BuildRefusal(const std::string& keyword, const std::string& document) {
  return keyword + kStx + document + kEtx;
}

std::string BuildProgress(const std::string& text) { return text + kEtx; }

std::string BuildReply(const std::string& header, const std::string& payload) {
  return header + kStx + payload + kEtx;
}

// Fields gather in a local and reach out only on success, so a refused message leaves the caller's
// struct untouched.
bool ParseLoginMessage(const std::string& message, LoginMessage& out) {
  if (message.empty() || message[0] != kFs) return false;
  LoginMessage parsed;
  size_t next = 1;
  if (message.size() > 1 && message[1] == kRs) {
    if (!Between(message, 1, kRs, kUs, parsed.answer, &next)) return false;
  }
  // Between would search ahead for DC1 and skip stray text, so DC1 must be exactly at next: index
  // 1 without an answer, just past US with one.
  if (next >= message.size() || message[next] != kDc1) return false;
  if (!Between(message, next, kDc1, kDc2, parsed.clientChallenge, &next)) return false;
  // The password is all that follows DC2. When nothing does, next equals the size and substr gives
  // an empty string.
  parsed.password = message.substr(next);
  out = parsed;
  return true;
}

bool ParseClientMessage(const std::string& message, ClientMessage& out) {
  const size_t fs = message.find(kFs);
  // FS, three type characters and STX take five places: with a two-character trace, fs is 2, STX
  // must be at index 6 and the size at least 7.
  if (fs == std::string::npos || message.size() < fs + 5 || message[fs + 4] != kStx) return false;
  ClientMessage parsed;
  parsed.traceText = message.substr(0, fs);
  parsed.type = message.substr(fs + 1, 3);
  const std::string rest = message.substr(fs + 5);
  if (parsed.type == "200") {
    const size_t dc1 = rest.find(kDc1);
    // A missing DC1 is tested first, so back() is not called on an empty rest.
    if (dc1 == std::string::npos || rest.back() != kDc2) return false;
    parsed.bodyHex = rest.substr(0, dc1);
    // Both marks are left out: "AB" DC1 "CD" DC2 has size 6 and dc1 2, so the key is 6 - 2 - 2 = 2
    // characters.
    parsed.keyHex = rest.substr(dc1 + 1, rest.size() - dc1 - 2);
  } else if (parsed.type != "A00" || rest != "ABORT REQUEST") {
    return false;
  }
  out = parsed;
  return true;
}

}  // namespace quillet
