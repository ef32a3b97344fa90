// Tests of the client's messages and of the reply reader, fed tables of byte blocks.
#include "exchange/wire_protocol.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/reply_reader.h"
#include "security/session_cipher.h"
#include "tests/exchange/loopback.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/freed_memory_watch.h"
#include "tests/support/hex_text.h"
#include "tools/payserver/server_exchange_key.h"

namespace quillet {
namespace {

using namespace std::string_literals;

// Checks the exact bytes of the client's messages, then feeds a ReplyReader blocks of bytes and an
// IncomingMessage single reads, as a socket would hand them over. Expected and incoming messages
// are joined from the one-byte strings below, so each case shows its framing. The reader tests
// share a fixture whose cipher holds a known session key, and each case makes its own reader.
// Tables cover the named cases; loops then try the truncations and two-block splits of one
// enciphered reply.
const std::string FS(1, kFs), STX(1, kStx), ETX(1, kEtx), DC1(1, kDc1), DC2(1, kDc2),
    RS(1, kRs), US(1, kUs);

// An empty server challenge drops the whole RS...US part of a login, while an empty password or
// request body keeps its separators. A request with no trace text therefore begins directly with
// FS.
TEST(WireProtocol, ClientMessagesByteForByte) {
  const struct {
    const char* name;
    std::string built;
    std::string want;
  } cases[] = {
      {"LoginAnsweringTheServer", BuildLoginMessage("A1B2", "C3D4", "pass word"),
       FS + RS + "A1B2"s + US + DC1 + "C3D4"s + DC2 + "pass word"s + ETX},
      {"LoginWithoutServerChallenge", BuildLoginMessage("", "C3D4", "pw"),
       FS + DC1 + "C3D4"s + DC2 + "pw"s + ETX},
      {"LoginEmptyPassword", BuildLoginMessage("", "C3D4", ""), FS + DC1 + "C3D4"s + DC2 + ETX},
      {"Request", BuildRequestMessage("T1", "0A0B", "KEYHEX"),
       "T1"s + FS + "200"s + STX + "0A0B"s + DC1 + "KEYHEX"s + DC2 + ETX},
      {"RequestEmptyTraceAndBody", BuildRequestMessage("", "", "K"),
       FS + "200"s + STX + DC1 + "K"s + DC2 + ETX},
      {"Abort", BuildAbortMessage("T1"), "T1"s + FS + "A00"s + STX + "ABORT REQUEST"s + ETX},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.want) << c.name;
}

TEST(WireProtocol, UpperCaseCopyRaisesOnlyAsciiLetters) {
  // The literals are split after \x1e because a hex escape takes in every hex digit that follows,
  // and "ab09ef" is made of them. Control bytes, digits and the byte 0xE9 must come through
  // unchanged.
  EXPECT_EQ(UpperCaseCopy("login Verified \x1e" "ab09ef\x1f \xe9"),
            "LOGIN VERIFIED \x1e" "AB09EF\x1f \xe9");
}

// A reader whose cipher holds the known session key.
class ReplyReaderTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no reader is tried with a cipher
  // that lacks the key. The vector is hex text and is turned into bytes first, since UseSessionKey
  // takes raw bytes and their length.
  void SetUp() override {
    ASSERT_TRUE(cipher_.InitializeWithPassphrase(testing::kTestPassphrase));
    std::string key;
    ASSERT_TRUE(HexToBytes(cipher_vectors::kSessionKey, key));
    ASSERT_TRUE(cipher_.UseSessionKey(reinterpret_cast<const unsigned char*>(key.data()),
                                      key.size()));
  }

  SessionCipher cipher_;
};

// Stays below FS, STX and ETX: namespace-scope strings in one source file are initialized in the
// order they are defined, and this one is built from those three.
const std::string kEncipheredReply = FS + "200"s + STX + cipher_vectors::kReplyCipher + ETX;

struct BlocksCase {
  const char* name;
  std::vector<std::string> blocks;
  bool wantReply;
  // Compared even when wantReply is false, so those rows hold the empty string that Reply() must
  // then give.
  std::string want;
};

// A message counts only once its ETX has come. In ReplySplitOverBlocks the four blocks make FS
// "100" STX "<doc/>" ETX, and the reply is the text between STX and ETX. Progress words are
// matched by exact case: "Queued" is skipped, "queued" is a reply. When several replies are
// complete, the last one is kept.
TEST_F(ReplyReaderTest, TableOfBlocks) {
  const BlocksCase cases[] = {
      {"EncipheredReply", {kEncipheredReply}, true, testing::FromHexText(cipher_vectors::kReplyPlain)},
      {"PlainReply", {FS + "100"s + STX + "<RStream/>"s + ETX}, true, "<RStream/>"},
      {"ProgressThenReply",
       {"Queued"s + ETX + "Request Login Verified"s + ETX, kEncipheredReply},
       true,
       testing::FromHexText(cipher_vectors::kReplyPlain)},
      {"ProgressOnly", {"Queued"s + ETX, FS + "Login Verified"s + ETX}, false, ""},
      {"ProgressWordInOtherCaseIsTheReply", {"queued"s + ETX}, true, "queued"},
      {"UpperCaseLoginVerifiedIsTheReply", {"LOGIN VERIFIED"s + ETX}, true, "LOGIN VERIFIED"},
      {"PlainReplyHoldingQueuedIsSkipped", {FS + "100"s + STX + "Queued"s + ETX}, false, ""},
      {"NothingAfterStxGivesTheWholeMessage",
       {FS + "200"s + STX + ETX},
       true,
       FS + "200"s + STX},
      {"OddLengthEncipheredStaysAsReceived", {FS + "200"s + STX + "ABC"s + ETX}, true, "ABC"},
      {"NoStxGivesTheWholeMessage", {"JUSTTEXT"s + ETX}, true, "JUSTTEXT"},
      {"PayloadAfterTheFirstStx", {"H"s + STX + "a"s + STX + "b"s + ETX}, true, "a"s + STX + "b"},
      {"ShortMarkedMessageIsNotDeciphered", {"22"s + ETX}, true, "22"},
      {"LaterReplyInTheSameBlockWins",
       {FS + "100"s + STX + "first"s + ETX + FS + "100"s + STX + "second"s + ETX},
       true,
       "second"},
      {"ReplySplitOverBlocks",
       {FS + "1", "00"s + STX + "<do", "c/>", ETX},
       true,
       "<doc/>"},
      {"TrailingBytesWaitForTheirEtx",
       {FS + "100"s + STX + "done"s + ETX + "Queu", "ed"s + ETX},
       true,
       "done"},
  };
  for (const auto& c : cases) {
    // A new reader for each case, so that no reply or unfinished message carries over; only the
    // cipher is shared.
    ReplyReader reader(cipher_);
    for (const std::string& block : c.blocks) reader.Feed(block.data(), block.size());
    EXPECT_EQ(reader.HasReply(), c.wantReply) << c.name;
    EXPECT_EQ(reader.Reply(), c.want) << c.name;
  }
}

// A message may be as long as the limit; one byte more without its ETX and the reader takes
// nothing more, not even a reply that follows. Progress messages are measured one by one.
TEST_F(ReplyReaderTest, AMessagePastItsLimitMakesTheReaderOverlong) {
  // FS, the three digits and STX take 5 bytes, so 11 times 'x' brings atLimit to exactly 16. The
  // ETX is not counted: atLimit with its ETX is 17 bytes and is still accepted.
  constexpr size_t kLimit = 16;
  const std::string atLimit = FS + "100"s + STX + std::string(kLimit - 5, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    bool wantOverlong;
    bool wantReply;
  } cases[] = {
      {"AtTheLimit", {atLimit + ETX}, false, true},
      {"AtTheLimitOverBlocks", {atLimit.substr(0, 7), atLimit.substr(7), ""s + ETX}, false, true},
      {"OneByteOver", {atLimit + "y" + ETX}, true, false},
      {"OverThenAReplyInTheSameBlock",
       {atLimit + "y" + ETX + FS + "100" + STX + "ok" + ETX},
       true,
       false},
      {"ManyProgressMessagesTogetherOverTheLimit",
       {"Queued"s + ETX + "Queued" + ETX + "Queued" + ETX + FS + "100" + STX + "ok" + ETX},
       false,
       true},
  };
  // The progress case feeds 29 bytes in one block, well over 16, yet its longest message has 7
  // bytes without the ETX. A limit measured on the block instead of the message would fail it.
  for (const Case& c : cases) {
    ReplyReader reader(cipher_, kLimit);
    for (const std::string& block : c.blocks) reader.Feed(block.data(), block.size());
    EXPECT_EQ(reader.Overlong(), c.wantOverlong) << c.name;
    EXPECT_EQ(reader.HasReply(), c.wantReply) << c.name;
  }
}

TEST_F(ReplyReaderTest, NoTruncatedPrefixIsAReply) {
  // The loop stops one short of the full size, so the longest prefix lacks only the ETX. Length 0
  // also covers an empty block.
  for (size_t length = 0; length < kEncipheredReply.size(); ++length) {
    ReplyReader reader(cipher_);
    reader.Feed(kEncipheredReply.data(), length);
    EXPECT_FALSE(reader.HasReply()) << "prefix of " << length << " bytes";
  }
}

TEST_F(ReplyReaderTest, EverySplitInTwoBlocksGivesTheSameReply) {
  // Both ends are included: a cut at 0 makes the first block empty and a cut at the full size the
  // second, and neither may disturb the reply.
  for (size_t cut = 0; cut <= kEncipheredReply.size(); ++cut) {
    ReplyReader reader(cipher_);
    reader.Feed(kEncipheredReply.data(), cut);
    reader.Feed(kEncipheredReply.data() + cut, kEncipheredReply.size() - cut);
    ASSERT_TRUE(reader.HasReply()) << "cut at " << cut;
    EXPECT_EQ(reader.Reply(), testing::FromHexText(cipher_vectors::kReplyPlain)) << "cut at " << cut;
  }
}

// A Canadian reply carries the pad's next working keys: neither an enciphered nor a plain reply
// may be left in freed memory by the reader, the decipherment or the reply's growing buffers.
TEST_F(ReplyReaderTest, LeavesNoReplyInFreedMemory) {
  const std::string key = "MACKey>C0FFEE0123456789ABCDEF99</MACKey";
  const std::string document =
      "<RStream><CmdResponse><CmdStatus>Approved</CmdStatus></CmdResponse><" + key + ">" +
      std::string(3000, ' ') + "</RStream>";
  std::string hex;
  ASSERT_TRUE(cipher_.EncryptToHex(hex, document));
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"Enciphered", FS + "200"s + STX + hex + ETX},
      {"Plain", FS + "100"s + STX + document + ETX},
  };
  for (const auto& c : cases) {
    int hits = 0;
    {
      testing::FreedMemoryWatch watch(key);
      {
        ReplyReader reader(cipher_);
        // In reads of the size the exchange makes, so the reader's own buffers grow.
        for (size_t at = 0; at < c.message.size(); at += 1023) {
          reader.Feed(c.message.data() + at, std::min<size_t>(1023, c.message.size() - at));
        }
        ASSERT_TRUE(reader.HasReply()) << c.name;
        EXPECT_TRUE(reader.Reply() == document) << c.name;
      }
      hits = watch.Hits();
    }
    EXPECT_EQ(hits, 0) << c.name << ": freed blocks still held the key";
  }
}

// Where a message ends, read by read: the ETX is found among the new bytes wherever it falls.
TEST(IncomingMessage, FindsTheEtxAmongTheNewBytes) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    // Counted from the start of the message, not of the last read: "CONN" and "ECTED" put the ETX
    // at 4 + 5 = 9. With two of them in one read the first is the answer.
    size_t wantEtx;  // after the last read
  } cases[] = {
      {"WholeMessage", {"CONNECTED\x03"}, 9},
      {"SplitBeforeTheEtx", {"CONN", "ECTED", "\x03"}, 9},
      {"EtxInTheMiddleOfARead", {"CONN", "ECTED\x03tail"}, 9},
      {"TwoEtxInOneRead", {"a", "b\x03" "c\x03"}, 2},
      {"NoneYet", {"CONN", "ECTED"}, std::string::npos},
  };
  for (const auto& c : cases) {
    IncomingMessage incoming;
    size_t etx = std::string::npos;
    // Only the last answer is kept, which is enough because the earlier reads in the table hold no
    // ETX.
    for (const std::string& read : c.reads) etx = incoming.Append(read.data(), read.size());
    EXPECT_EQ(etx, c.wantEtx) << c.name;
  }
}

// A server that streams for the whole login without an ETX: each byte is searched once. Searching
// the whole text again on every read, as the login once did, looks at about 2 000 times as many.
TEST(IncomingMessage, SearchesEachByteOnce) {
  IncomingMessage incoming;
  const std::string read(1023, 'x');
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(incoming.Append(read.data(), read.size()), std::string::npos);
  }
  // 4000 reads of 1023 bytes make 4,092,000 bytes, and the count must equal that exactly. One byte
  // looked at twice would show.
  EXPECT_EQ(incoming.Searched(), 4000u * 1023u);
  // The ETX stands behind all the earlier bytes, so its position equals their number, and finding
  // it costs one more searched byte.
  EXPECT_EQ(incoming.Append("\x03", 1), 4000u * 1023u);
  EXPECT_EQ(incoming.Searched(), 4000u * 1023u + 1);
}

}  // namespace
}  // namespace quillet
