// Tests of ReplyReader, fed tables of byte blocks, with a stand-in decipherer: hex decoded and
// each byte XORed with a constant. The session cipher's own reading is tested under Wine
// (tests/exchange/reply_reader_test.cpp).
#include "core/reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hex_text.h"

namespace quillet {
namespace {

using namespace std::string_literals;

const std::string FS(1, kFs), STX(1, kStx), ETX(1, kEtx);

constexpr unsigned char kMask = 0x5A;

// Upper-case hex of even length only, as the peer writes it.
class XorDecipher : public ReplyDecipher {
 public:
  bool DecryptFromHex(const std::string& in, std::string& out) override {
    ++calls;
    if (in.size() % 2 != 0) return false;
    std::string plain;
    for (size_t i = 0; i < in.size(); i += 2) {
      if (!IsUpperHexDigit(in[i]) || !IsUpperHexDigit(in[i + 1])) return false;
      plain += static_cast<char>(HexPairToByte(in[i], in[i + 1]) ^ kMask);
    }
    out = plain;
    return true;
  }
  int calls = 0;
};

std::string Encipher(const std::string& plain) {
  std::string hex;
  for (char c : plain) {
    const unsigned char byte = static_cast<unsigned char>(c) ^ kMask;
    hex += BytesToHex(&byte, 1);
  }
  return hex;
}

const std::string kDocument = "<RStream><CmdStatus>Approved</CmdStatus></RStream>";
const std::string kEncipheredReply = FS + "200"s + STX + Encipher(kDocument) + ETX;

TEST(ReplyReader, TableOfBlocks) {
  const struct {
    const char* name;
    std::vector<std::string> blocks;
    bool wantReply;
    std::string want;
  } cases[] = {
      {"EncipheredReply", {kEncipheredReply}, true, kDocument},
      {"PlainReply", {FS + "100"s + STX + "<RStream/>"s + ETX}, true, "<RStream/>"},
      {"ProgressThenReply",
       {"Queued"s + ETX + "Request Login Verified"s + ETX, kEncipheredReply},
       true,
       kDocument},
      {"ProgressOnly", {"Queued"s + ETX, FS + "Login Verified"s + ETX}, false, ""},
      {"ProgressWordInOtherCaseIsTheReply", {"queued"s + ETX}, true, "queued"},
      {"UpperCaseLoginVerifiedIsTheReply", {"LOGIN VERIFIED"s + ETX}, true, "LOGIN VERIFIED"},
      {"PlainReplyHoldingQueuedIsSkipped", {FS + "100"s + STX + "Queued"s + ETX}, false, ""},
      {"NothingAfterStxGivesTheWholeMessage",
       {FS + "200"s + STX + ETX},
       true,
       FS + "200"s + STX},
      {"OddLengthEncipheredStaysAsReceived", {FS + "200"s + STX + "ABC"s + ETX}, true, "ABC"},
      {"UndecipherableStaysAsReceived", {FS + "200"s + STX + "<doc/>"s + ETX}, true, "<doc/>"},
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
    XorDecipher decipher;
    ReplyReader reader(decipher);
    for (const std::string& block : c.blocks) reader.Feed(block.data(), block.size());
    EXPECT_EQ(reader.HasReply(), c.wantReply) << c.name;
    EXPECT_EQ(reader.Reply(), c.want) << c.name;
    EXPECT_FALSE(reader.Overlong()) << c.name;
  }
}

// A message may be as long as the limit; one byte more without its ETX and the reader takes
// nothing more, not even a reply that follows. Progress messages are measured one by one.
TEST(ReplyReader, AMessagePastItsLimitMakesTheReaderOverlong) {
  constexpr size_t kLimit = 16;
  const std::string atLimit = FS + "100"s + STX + std::string(kLimit - 5, 'x');
  const struct {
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
      {"OverAfterAReply", {FS + "100" + STX + "ok" + ETX + atLimit + "y"}, true, true},
      {"ManyProgressMessagesTogetherOverTheLimit",
       {"Queued"s + ETX + "Queued" + ETX + "Queued" + ETX + FS + "100" + STX + "ok" + ETX},
       false,
       true},
  };
  for (const auto& c : cases) {
    XorDecipher decipher;
    ReplyReader reader(decipher, kLimit);
    for (const std::string& block : c.blocks) reader.Feed(block.data(), block.size());
    EXPECT_EQ(reader.Overlong(), c.wantOverlong) << c.name;
    EXPECT_EQ(reader.HasReply(), c.wantReply) << c.name;
  }
}

TEST(ReplyReader, NoTruncatedPrefixIsAReply) {
  for (size_t length = 0; length < kEncipheredReply.size(); ++length) {
    XorDecipher decipher;
    ReplyReader reader(decipher);
    reader.Feed(kEncipheredReply.data(), length);
    EXPECT_FALSE(reader.HasReply()) << "prefix of " << length << " bytes";
    EXPECT_EQ(decipher.calls, 0) << "prefix of " << length << " bytes";
  }
}

TEST(ReplyReader, EverySplitInTwoBlocksGivesTheSameReply) {
  const std::string stream = "Queued"s + ETX + kEncipheredReply;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    XorDecipher decipher;
    ReplyReader reader(decipher);
    reader.Feed(stream.data(), cut);
    reader.Feed(stream.data() + cut, stream.size() - cut);
    ASSERT_TRUE(reader.HasReply()) << "cut at " << cut;
    EXPECT_EQ(reader.Reply(), kDocument) << "cut at " << cut;
    EXPECT_EQ(decipher.calls, 1) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quillet
