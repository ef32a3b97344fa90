// The messages the client sends to a payment server, and its reading of the server's login.
#include "core/server_message.h"

#include <string_view>
#include <utility>

#include "core/hex_text.h"

namespace quillet {
namespace {

constexpr unsigned char kPublicKeyBlobType = 0x06;  // PUBLICKEYBLOB
constexpr uint32_t kRsaKeyExchange = 0x0000A400;    // CALG_RSA_KEYX
constexpr uint32_t kRsa1 = 0x31415352;              // "RSA1"
constexpr size_t kKeyBlobHeaderBytes = 20;

uint32_t LittleEndian32(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

LoginMessageKind VerificationKind(const std::string& upper, bool loginSent,
                                  const std::string& expectedAnswer) {
  if (!loginSent || expectedAnswer.empty()) return LoginMessageKind::kUnasked;
  if (ExtractChallenge(upper) != expectedAnswer) return LoginMessageKind::kWrongAnswer;
  return LoginMessageKind::kVerified;
}

}  // namespace

size_t IncomingMessage::Append(const char* bytes, size_t count) {
  const size_t from = text_.size();
  text_.append(bytes, count);
  const size_t etx = text_.find(kEtx, from);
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

std::string UpperCaseCopy(const std::string& text) {
  std::string copy = text;
  for (char& c : copy) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return copy;
}

std::string ExtractChallenge(const std::string& message) {
  const size_t start = message.find(kRs);
  if (start == std::string::npos) return std::string();
  const size_t end = message.find(kUs, start + 1);
  if (end == std::string::npos) return std::string();
  return message.substr(start + 1, end - start - 1);
}

bool IsRsaPublicKeyBlob(const std::vector<unsigned char>& blob, uint32_t& bits) {
  if (blob.size() < kKeyBlobHeaderBytes) return false;
  bits = LittleEndian32(blob, 12);
  return blob[0] == kPublicKeyBlobType && LittleEndian32(blob, 4) == kRsaKeyExchange &&
         LittleEndian32(blob, 8) == kRsa1 && bits >= kMinServerKeyBits &&
         bits <= kMaxServerKeyBits && bits % 8 == 0 &&
         blob.size() >= kKeyBlobHeaderBytes + bits / 8;
}

bool ReadServerKeyBlob(const std::string& message, std::vector<unsigned char>& blob,
                       uint32_t& bits) {
  blob.clear();
  bits = 0;
  const size_t start = message.find(kDc1);
  if (start == std::string::npos) return false;
  const size_t end = message.find(kDc2, start);
  if (end == std::string::npos) return false;
  const size_t length = end - start - 1;
  if (length == 0 || length % 2 != 0) return false;
  std::vector<unsigned char> decoded =
      HexToBytes(std::string_view(message).substr(start + 1, length));
  uint32_t keyBits = 0;
  if (!IsRsaPublicKeyBlob(decoded, keyBits)) return false;
  blob = std::move(decoded);
  bits = keyBits;
  return true;
}

LoginVerdict JudgeLoginMessage(const std::string& message, bool loginSent,
                               const std::string& expectedAnswer) {
  const std::string upper = UpperCaseCopy(message);
  LoginVerdict verdict;
  verdict.challenge = ExtractChallenge(upper);
  verdict.keyRead = ReadServerKeyBlob(upper, verdict.keyBlob, verdict.keyBits);
  if (Contains(upper, "FAILED")) {
    verdict.kind = LoginMessageKind::kRefused;
    // The refusal document is passed on in the case it was written in.
    const size_t stx = message.find(kStx);
    if (stx != std::string::npos && message.size() - (stx + 1) >= 2) {
      verdict.document = message.substr(stx + 1);
    }
  } else if (Contains(upper, "LOGIN VERIFIED")) {
    verdict.kind = VerificationKind(upper, loginSent, expectedAnswer);
  } else if (Contains(upper, "CONNECTED")) {
    verdict.kind = LoginMessageKind::kGreeting;
  }
  return verdict;
}

}  // namespace quillet
