// Fuzz target: the PIN pad's replies as the link receives them, and packets built and read back.
//
// Whatever the bytes: a text whose check byte verifies has a last byte equal to the XOR of the
// bytes between its first and its last; a reply's status and data lie inside the reply and
// before its first ETX, and together are never longer than it; a packet built from a code and
// a body that hold no ETX is read back as that code and body.
//
// The reply put together from reads (PadReplyAssembler), with the input laid out as
//
//   +-------+---+-----------------------+------------------------+
//   | limit | n | n read lengths (1..n) | the bytes the pad sent |
//   +-------+---+-----------------------+------------------------+
//
// (limit 0xFF is the link's own, 1024; others are taken modulo 64; n modulo 16; each read length
// modulo 32, used in turn): the held reply is never longer than the limit; a reply reported
// verified ends in ETX and a check byte that holds, and is exactly the bytes since the reply
// began. How the reads fall does not change where a reply ends nor how: it ends in the read
// holding the byte at which it ends when fed one byte at a time. A failed check drops the rest
// of its read, so from there the outcome does depend on the reads, by design; the property is
// then checked per read: the next read begins a reply as a fresh assembler would take it. The
// whole input is also fed as one read at the link's limit.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pad_packet.h"
#include "core/pad_reply_assembler.h"
#include "core/pad_status.h"

namespace {

using quillet::PadReply;
using quillet::PadReplyAssembler;
using quillet::PadReplyProgress;

constexpr size_t kLinkLimit = 1024;

void Require(bool holds) {
  if (!holds) std::abort();
}

char XorBetween(std::string_view text) {
  char lrc = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) lrc = static_cast<char>(lrc ^ text[i]);
  return lrc;
}

bool Inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void CheckVerification(std::string_view text) {
  const bool verified = quillet::CheckLrc(text);
  Require(verified == (text.size() >= 3 && XorBetween(text) == text.back()));
}

void CheckReading(std::string_view reply) {
  const std::optional<PadReply> read = quillet::ReadPadReply(reply);
  const size_t stx = reply.find(quillet::kStx);
  Require(read.has_value() == (stx != std::string_view::npos));
  if (!read) return;
  Require(Inside(read->status, reply) && Inside(read->data, reply));
  Require(read->status.size() <= 2);
  Require(read->status.size() + read->data.size() < reply.size());
  Require(read->status.find(quillet::kEtx) == std::string_view::npos);
  Require(read->data.find(quillet::kEtx) == std::string_view::npos);
  Require(read->data.empty() || read->status.size() == 2);
  Require(quillet::PinPadStatusText(read->status) != nullptr);
}

void CheckRoundTrip(std::string_view bytes) {
  // A code of up to three bytes and the rest as the body, without ETX, which ends a body.
  std::string text;
  for (char c : bytes) {
    if (c != quillet::kEtx) text += c;
  }
  const std::string code = text.substr(0, 3);
  const std::string body = text.substr(code.size());
  const std::string packet = quillet::BuildCommandPacket(code, body);
  Require(packet.size() == code.size() + body.size() + 3);
  Require(packet.front() == quillet::kStx && packet[packet.size() - 2] == quillet::kEtx);
  Require(quillet::CheckLrc(packet));
  const std::optional<PadReply> read = quillet::ReadPadReply(packet);
  Require(read.has_value());
  Require(std::string(read->status) + std::string(read->data) == code + body);

  // Any text given its check byte verifies, and one changed byte after the first undoes that.
  std::string framed(bytes);
  quillet::AppendLrc(framed);
  Require(framed.size() < 3 || quillet::CheckLrc(framed));
  if (framed.size() >= 3) {
    framed[1] = static_cast<char>(framed[1] ^ 0x5A);
    Require(!quillet::CheckLrc(framed));
  }
}

// Where and how a reply that begins at from ends when the stream is fed one byte at a time, and
// what is held then; at the stream's end, still coming.
struct ReplyEnd {
  size_t at;
  PadReplyProgress progress;
  std::string reply;
};

ReplyEnd FirstEnd(std::string_view stream, size_t from, size_t limit) {
  PadReplyAssembler bytewise(limit);
  for (size_t i = from; i < stream.size(); ++i) {
    const PadReplyProgress progress = bytewise.Feed(stream[i]);
    Require(bytewise.Reply().size() <= limit);
    if (progress != PadReplyProgress::kNeedMore) return {i, progress, bytewise.Reply()};
  }
  return {stream.size(), PadReplyProgress::kNeedMore, bytewise.Reply()};
}

void CheckVerifiedReply(std::string_view reply) {
  Require(reply.size() >= 3 && reply[reply.size() - 2] == quillet::kEtx);
  Require(quillet::CheckLrc(reply) && XorBetween(reply) == reply.back());
}

// The stream fed in reads of the given lengths, used in turn (at least one of them not 0).
void CheckAssembly(std::string_view stream, size_t limit, const std::vector<size_t>& lengths) {
  PadReplyAssembler assembler(limit);
  size_t begun = 0;  // where the reply now coming began: the start, or the read after a bad one
  ReplyEnd end = FirstEnd(stream, begun, limit);
  size_t from = 0;
  for (size_t read = 0; from < stream.size(); ++read) {
    const size_t to = std::min(stream.size(), from + lengths[read % lengths.size()]);
    const PadReplyProgress progress = assembler.Feed(stream.data() + from, to - from);
    Require(assembler.Reply().size() <= limit);
    if (progress == PadReplyProgress::kNeedMore) {
      // Every byte since the reply began is held, however the reads fell.
      Require(end.at >= to);
      Require(assembler.Reply() == stream.substr(begun, to - begun));
      from = to;
      continue;
    }
    Require(end.at >= from && end.at < to && end.progress == progress);
    const size_t held = end.at - begun;
    Require(held <= limit && (progress == PadReplyProgress::kTooLong) == (held == limit));
    if (progress == PadReplyProgress::kBadCheck) {
      Require(assembler.Reply().empty());
      begun = to;
      end = FirstEnd(stream, begun, limit);
      from = to;
      continue;
    }
    const std::string_view rest = stream.substr(to);
    if (progress == PadReplyProgress::kTooLong) {
      Require(assembler.Reply().empty());
      Require(assembler.Feed(rest.data(), rest.size()) == PadReplyProgress::kTooLong);
      Require(assembler.Reply().empty());
      return;
    }
    const std::string_view want = stream.substr(begun, held + 1);
    Require(assembler.Reply() == want && end.reply == want);
    CheckVerifiedReply(assembler.Reply());
    // Nothing more is taken, and the reply is handed over whole.
    Require(assembler.Feed(rest.data(), rest.size()) == PadReplyProgress::kVerified);
    std::string taken = "before";
    assembler.TakeReply(taken);
    Require(taken == want && assembler.Reply().empty());
    return;
  }
  Require(end.progress == PadReplyProgress::kNeedMore);
}

void CheckAssemblyInReads(std::string_view input) {
  if (input.size() < 2) return;
  const unsigned char limitByte = static_cast<unsigned char>(input[0]);
  const size_t limit = limitByte == 0xFF ? kLinkLimit : limitByte % 64;
  const size_t count =
      std::min<size_t>(static_cast<unsigned char>(input[1]) % 16, input.size() - 2);
  std::vector<size_t> lengths;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    lengths.push_back(static_cast<unsigned char>(input[2 + i]) % 32);
    total += lengths.back();
  }
  const std::string_view stream = input.substr(2 + count);
  if (total == 0) lengths.assign(1, stream.size() + 1);
  CheckAssembly(stream, limit, lengths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckVerification(bytes);
  CheckReading(bytes);
  CheckRoundTrip(bytes);
  CheckAssembly(bytes, kLinkLimit, {bytes.size() + 1});
  CheckAssemblyInReads(bytes);
  return 0;
}
