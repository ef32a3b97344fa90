// The PIN pad's replies put together from the link's reads: framing, the check byte, the limit.
#include "core/pad_reply_assembler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/control_chars.h"
#include "core/hex_text.h"
#include "core/pad_packet.h"

namespace quillet {
namespace {

std::string Hex(const std::string& bytes) {
  return BytesToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const char* Name(PadReplyProgress progress) {
  switch (progress) {
    case PadReplyProgress::kNeedMore: return "need more";
    case PadReplyProgress::kVerified: return "verified";
    case PadReplyProgress::kBadCheck: return "bad check byte";
    case PadReplyProgress::kTooLong: return "too long";
  }
  return "?";
}

// STX, the body, ETX and the check byte computed here, byte by byte.
std::string Framed(const std::string& body) {
  std::string packet = std::string(1, kStx) + body + kEtx;
  char lrc = 0;
  for (size_t i = 1; i < packet.size(); ++i) lrc = static_cast<char>(lrc ^ packet[i]);
  return packet + lrc;
}

// The same with its check byte changed.
std::string BadlyFramed(const std::string& body) {
  std::string packet = Framed(body);
  packet.back() = static_cast<char>(packet.back() ^ 0x41);
  return packet;
}

const std::string kTrack = Framed(std::string("00") + kFs + "4500600000000006=25121010000");

struct ReadCase {
  const char* name;
  size_t limit;
  std::vector<std::string> reads;
  std::vector<PadReplyProgress> want;  // after each read
  std::string wantReply;               // held after the last
  friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }
};

using P = PadReplyProgress;

class PadReplyAssemblerReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PadReplyAssemblerReads, ReportsEachReadAndHoldsTheReply) {
  const ReadCase& c = GetParam();
  ASSERT_EQ(c.reads.size(), c.want.size());
  PadReplyAssembler assembler(c.limit);
  for (size_t i = 0; i < c.reads.size(); ++i) {
    const PadReplyProgress got = assembler.Feed(c.reads[i].data(), c.reads[i].size());
    EXPECT_EQ(got, c.want[i]) << "read " << i << " (" << Hex(c.reads[i]) << "): want "
                              << Name(c.want[i]) << ", got " << Name(got);
    EXPECT_LE(assembler.Reply().size(), c.limit) << "read " << i;
  }
  EXPECT_EQ(Hex(assembler.Reply()), Hex(c.wantReply));
}

INSTANTIATE_TEST_SUITE_P(
    PadReplyAssembler, PadReplyAssemblerReads,
    ::testing::Values(
        ReadCase{"WholeInOneRead", 1024, {kTrack}, {P::kVerified}, kTrack},
        ReadCase{"BytesAfterTheCheckByteInTheSameReadAreNotKept",
                 1024,
                 {kTrack + "\x06" + Framed("01")},
                 {P::kVerified},
                 kTrack},
        ReadCase{"NothingIsTakenOnceVerified",
                 1024,
                 {kTrack, Framed("01"), ""},
                 {P::kVerified, P::kVerified, P::kVerified},
                 kTrack},
        ReadCase{"EtxLastInAReadAndTheCheckByteInTheNext",
                 1024,
                 {kTrack.substr(0, kTrack.size() - 1), kTrack.substr(kTrack.size() - 1)},
                 {P::kNeedMore, P::kVerified},
                 kTrack},
        ReadCase{"ABadCheckByteWipesTheReply", 1024, {BadlyFramed("00")}, {P::kBadCheck}, ""},
        ReadCase{"ABadCheckByteDropsTheRestOfItsRead",
                 1024,
                 {BadlyFramed("00") + kTrack},
                 {P::kBadCheck},
                 ""},
        ReadCase{"TheReplySentAgainAfterABadCheckByteVerifies",
                 1024,
                 {BadlyFramed("00") + kTrack.substr(0, 5), kTrack},
                 {P::kBadCheck, P::kVerified},
                 kTrack},
        ReadCase{"TheRestOfABadReadIsNotTheStartOfTheNextReply",
                 1024,
                 {BadlyFramed("00") + kTrack.substr(0, 5), kTrack.substr(5)},
                 {P::kBadCheck, P::kBadCheck},
                 ""},
        ReadCase{"AnEmptyReadChangesNothing",
                 1024,
                 {"", kTrack.substr(0, 4), "", kTrack.substr(4)},
                 {P::kNeedMore, P::kNeedMore, P::kNeedMore, P::kVerified},
                 kTrack},
        ReadCase{"TheByteAfterEtxIsTheCheckByteEvenWhenItIsEtx",
                 1024,
                 {std::string{kStx, kEtx, kEtx}},
                 {P::kVerified},
                 std::string{kStx, kEtx, kEtx}},
        ReadCase{"ABodyWithoutEtxIsStillComing",
                 1024,
                 {std::string(1, kStx) + "00" + kFs + "no end yet"},
                 {P::kNeedMore},
                 std::string(1, kStx) + "00" + kFs + "no end yet"},
        ReadCase{"ExactlyTheLimit", kTrack.size(), {kTrack}, {P::kVerified}, kTrack},
        ReadCase{"TheCheckByteOnePastTheLimit",
                 kTrack.size() - 1,
                 {kTrack},
                 {P::kTooLong},
                 ""},
        ReadCase{"BytesBeforeStxCountTowardTheLimit",
                 kTrack.size(),
                 {std::string(1, kAck) + kTrack},
                 {P::kTooLong},
                 ""},
        ReadCase{"AStrayByteBeforeStxFailsTheCheck",
                 1024,
                 {std::string(1, kAck) + kTrack},
                 {P::kBadCheck},
                 ""},
        ReadCase{"AckAfterAckReachesTheLimit",
                 8,
                 {std::string(5, kAck), std::string(5, kAck), Framed("00")},
                 {P::kNeedMore, P::kTooLong, P::kTooLong},
                 ""},
        ReadCase{"TheLimitCountsEveryReadSinceTheReplyBegan",
                 10,
                 {"0123", "4567", "89", kTrack},
                 {P::kNeedMore, P::kNeedMore, P::kNeedMore, P::kTooLong},
                 ""},
        ReadCase{"ABadCheckByteStartsTheLimitAfresh",
                 kTrack.size(),
                 {BadlyFramed(std::string(kTrack.size() - 4, '7')), kTrack},
                 {P::kBadCheck, P::kVerified},
                 kTrack}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PadReplyAssembler, AFrameSplitAtEveryPointComesWhole) {
  for (size_t at = 0; at <= kTrack.size(); ++at) {
    PadReplyAssembler assembler(1024);
    const PadReplyProgress first = assembler.Feed(kTrack.data(), at);
    const PadReplyProgress second = assembler.Feed(kTrack.data() + at, kTrack.size() - at);
    const P wantFirst = at == kTrack.size() ? P::kVerified : P::kNeedMore;
    EXPECT_EQ(first, wantFirst) << "split at " << at << ": got " << Name(first);
    EXPECT_EQ(second, P::kVerified) << "split at " << at << ": got " << Name(second);
    EXPECT_EQ(Hex(assembler.Reply()), Hex(kTrack)) << "split at " << at;
  }
}

TEST(PadReplyAssembler, EveryTruncatedPrefixNeedsMore) {
  for (size_t length = 0; length < kTrack.size(); ++length) {
    PadReplyAssembler assembler(1024);
    const PadReplyProgress got = assembler.Feed(kTrack.data(), length);
    EXPECT_EQ(got, P::kNeedMore) << "the first " << length << " bytes: got " << Name(got);
    EXPECT_EQ(Hex(assembler.Reply()), Hex(kTrack.substr(0, length))) << length << " bytes";
  }
}

TEST(PadReplyAssembler, AFrameByteByByteReportsOnlyAtItsCheckByte) {
  struct Case {
    const char* name;
    std::string frame;
    PadReplyProgress atCheckByte;
  } cases[] = {
      {"verified", kTrack, P::kVerified},
      {"bad check byte", BadlyFramed("00"), P::kBadCheck},
  };
  for (const Case& c : cases) {
    PadReplyAssembler assembler(1024);
    for (size_t i = 0; i + 1 < c.frame.size(); ++i) {
      ASSERT_EQ(assembler.Feed(c.frame[i]), P::kNeedMore) << c.name << ", byte " << i;
    }
    EXPECT_EQ(assembler.Feed(c.frame.back()), c.atCheckByte) << c.name;
  }
}

TEST(PadReplyAssembler, TakeReplyHandsTheVerifiedReplyOver) {
  PadReplyAssembler assembler(1024);
  ASSERT_EQ(assembler.Feed(kTrack.data(), kTrack.size()), P::kVerified);
  std::string reply = "left from before";
  assembler.TakeReply(reply);
  EXPECT_EQ(Hex(reply), Hex(kTrack));
  EXPECT_TRUE(assembler.Reply().empty()) << "the assembler still holds " << Hex(assembler.Reply());
  EXPECT_GE(reply.capacity(), 1024u) << "the reply came in the buffer reserved for the limit";
}

// What a reply let go of leaves in the buffer it was held in, which the assembler keeps: the
// bytes of the whole buffer, looked at through its start.
bool BufferIsZero(const std::string& text) {
  const char* bytes = text.data();
  for (size_t i = 0; i < text.capacity(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(PadReplyAssembler, AReplyLetGoOfIsWipedInItsBuffer) {
  struct Case {
    const char* name;
    size_t limit;
    std::string read;
    PadReplyProgress want;
  } cases[] = {
      {"bad check byte", 64, BadlyFramed("00" + std::string(40, '5')), P::kBadCheck},
      {"too long", 64, std::string(1, kStx) + std::string(80, '5'), P::kTooLong},
  };
  for (const Case& c : cases) {
    PadReplyAssembler assembler(c.limit);
    ASSERT_EQ(assembler.Feed(c.read.data(), c.read.size()), c.want) << c.name;
    EXPECT_TRUE(assembler.Reply().empty()) << c.name;
    EXPECT_GE(assembler.Reply().capacity(), c.limit) << c.name << ": the buffer was let go";
    EXPECT_TRUE(BufferIsZero(assembler.Reply())) << c.name << ": card data left in the buffer";
  }
}

}  // namespace
}  // namespace quillet
