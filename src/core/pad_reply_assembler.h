// PadReplyAssembler: a PIN pad's reply put together from the bytes the link reads, and judged.
#pragma once

#include <cstddef>
#include <string>

namespace quillet {

// What the bytes of a reply have come to.
enum class PadReplyProgress {
  kNeedMore,  // no check byte yet, and the reply is within its limit
  kVerified,  // a check byte came and it holds: Reply() is the reply, STX to check byte
  kBadCheck,  // a check byte came and it does not hold: what came was wiped, the next starts anew
  kTooLong,   // a byte came with the limit's worth already held: what came was wiped
};

// Fed the bytes the pad sends after it acknowledged a command, read by read. Every byte is kept
// from the first (whatever it is) until ETX, and the byte after ETX is the check byte
// (core/pad_packet.h's CheckLrc judges the whole text). A byte that arrives when limit bytes are
// held, check byte or not, ends the reply as too long. Once a reply is verified or too long the
// assembler takes nothing more, and every later Feed reports the same. A reply that fails its
// check is wiped, and with it whatever followed its check byte in the same read: the pad, once
// answered with NAK, sends the reply again from its start, so the bytes that followed are not
// part of it. The reply holds card data and PIN blocks: its buffer is reserved for the limit up
// front, grows only through AppendWiped, and is wiped whenever what it held is let go.
class PadReplyAssembler {
 public:
  explicit PadReplyAssembler(size_t limit);
  PadReplyAssembler(const PadReplyAssembler&) = delete;
  PadReplyAssembler& operator=(const PadReplyAssembler&) = delete;
  ~PadReplyAssembler();

  // One read's bytes: taken in order until one of them ends the reply; after a failed check, the
  // rest of the read is dropped.
  PadReplyProgress Feed(const char* bytes, size_t count);
  // One byte. A byte fed after a failed check begins the next reply.
  PadReplyProgress Feed(char byte);

  // What is held: the verified reply, or the part of one still coming. Empty after a failed
  // check or once too long.
  const std::string& Reply() const { return reply_; }
  // Hands the held text over into into (whose own text is wiped first) without a copy; the
  // assembler is left holding nothing.
  void TakeReply(std::string& into);

 private:
  size_t limit_;
  std::string reply_;
  bool etxSeen_ = false;
  // kVerified or kTooLong once the reply has ended; kNeedMore until then.
  PadReplyProgress ended_ = PadReplyProgress::kNeedMore;
};

}  // namespace quillet
