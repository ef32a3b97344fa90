// PadReplyAssembler: the bytes up to ETX and the check byte, the limit, the wipes.
#include "core/pad_reply_assembler.h"

#include "core/control_chars.h"
#include "core/pad_packet.h"
#include "core/wiped_text.h"

namespace quillet {

PadReplyAssembler::PadReplyAssembler(size_t limit) : limit_(limit) {
  // Room for the longest reply kept; the text grows only through AppendWiped all the same, so
  // no copy of card data is ever left in freed memory.
  reply_.reserve(limit_);
}

PadReplyAssembler::~PadReplyAssembler() { WipeText(reply_); }

PadReplyProgress PadReplyAssembler::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const PadReplyProgress progress = Feed(bytes[i]);
    // The byte that ended a reply, or failed its check, is the last of the read taken.
    if (progress != PadReplyProgress::kNeedMore) return progress;
  }
  return ended_;
}

PadReplyProgress PadReplyAssembler::Feed(char byte) {
  if (ended_ != PadReplyProgress::kNeedMore) return ended_;
  if (reply_.size() >= limit_) {
    // No reply of the pad's is this long: whatever the pad is sending, the link stops taking it
    // in rather than grow without end until the deadline.
    WipeText(reply_);
    etxSeen_ = false;
    ended_ = PadReplyProgress::kTooLong;
    return ended_;
  }
  AppendWiped(reply_, byte);
  if (!etxSeen_) {
    etxSeen_ = byte == kEtx;
    return PadReplyProgress::kNeedMore;
  }
  etxSeen_ = false;
  if (CheckLrc(reply_)) {
    ended_ = PadReplyProgress::kVerified;
    return ended_;
  }
  // Nothing unverified is handed on.
  WipeText(reply_);
  return PadReplyProgress::kBadCheck;
}

void PadReplyAssembler::TakeReply(std::string& into) {
  WipeText(into);
  // The assembler is left with into's old buffer, wiped, which its destructor wipes again.
  into.swap(reply_);
}

}  // namespace quillet
