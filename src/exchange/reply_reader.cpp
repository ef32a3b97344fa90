// ReplyReader: progress messages skipped, the reply's payload taken and deciphered.
#include "exchange/reply_reader.h"

#include "exchange/wire_protocol.h"
#include "security/session_cipher.h"

namespace quillet {

void ReplyReader::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count && !overlong_; ++i) {
    if (bytes[i] == kEtx) {
      TakeMessage();
    } else if (message_.size() < limit_) {
      message_ += bytes[i];
    } else {
      overlong_ = true;
      std::string().swap(message_);
    }
  }
}

void ReplyReader::TakeMessage() {
  // Servers report progress in these exact words; anything else that ends is the reply.
  if (message_.find("Queued") != std::string::npos ||
      message_.find("Login Verified") != std::string::npos) {
    message_.clear();
    return;
  }
  std::string payload = message_;
  const size_t stx = message_.find(kStx);
  if (stx != std::string::npos && stx + 1 < message_.size()) payload = message_.substr(stx + 1);

  // A header such as FS "200" marks an enciphered document. One that will not decipher (an
  // odd length, say) is passed on as it came, so the host still sees what the server sent.
  if (message_.size() > 2 && message_[1] == '2') {
    std::string plain;
    if (cipher_.DecryptFromHex(payload, plain)) payload = plain;
  }
  reply_ = payload;
  hasReply_ = true;
  message_.clear();
}

}  // namespace quillet
