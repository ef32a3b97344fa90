// ReplyReader: progress messages skipped, the reply's payload taken and deciphered.
#include "core/reply_reader.h"

#include "core/wiped_text.h"

namespace quillet {

ReplyReader::~ReplyReader() {
  WipeText(message_);
  WipeText(reply_);
}

void ReplyReader::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count && !overlong_; ++i) {
    if (bytes[i] == kEtx) {
      TakeMessage();
    } else if (message_.size() < limit_) {
      // A plain reply is the document itself: its buffers are wiped as they are outgrown.
      AppendWiped(message_, bytes[i]);
    } else {
      overlong_ = true;
      WipeText(message_);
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
  const size_t stx = message_.find(kStx);
  const size_t from = stx != std::string::npos && stx + 1 < message_.size() ? stx + 1 : 0;

  // A header such as FS "200" marks an enciphered document. One that will not decipher (an
  // odd length, say) is passed on as it came, so the host still sees what the server sent.
  WipeText(reply_);
  if (!(message_.size() > 2 && message_[1] == '2') ||
      !decipher_.DecryptFromHex(message_.substr(from), reply_)) {
    reply_.assign(message_, from);
  }
  hasReply_ = true;
  WipeText(message_);
}

}  // namespace quillet
