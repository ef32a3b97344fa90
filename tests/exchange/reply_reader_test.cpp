// Tests of the reply reader with the session cipher: the known enciphered reply deciphered however
// it is split, what will not decipher passed on, and nothing of a reply left in freed memory.
// The reader's own rules are tested natively, with a stand-in decipherer (tests/core).
#include "core/reply_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/session_cipher.h"
#include "tests/exchange/loopback.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/freed_memory_watch.h"
#include "tests/support/hex_text.h"
#include "tools/payserver/server_exchange_key.h"

namespace quillet {
namespace {

using namespace std::string_literals;

const std::string FS(1, kFs), STX(1, kStx), ETX(1, kEtx);

// A reader whose cipher holds the known session key.
class ReplyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cipher_.InitializeWithPassphrase(testing::kTestPassphrase));
    std::string key;
    ASSERT_TRUE(HexToBytes(cipher_vectors::kSessionKey, key));
    ASSERT_TRUE(cipher_.UseSessionKey(reinterpret_cast<const unsigned char*>(key.data()),
                                      key.size()));
  }

  SessionCipher cipher_;
};

const std::string kEncipheredReply = FS + "200"s + STX + cipher_vectors::kReplyCipher + ETX;

// What only the cipher decides: the marked payload is deciphered, or passed on as it came when
// it will not decipher.
TEST_F(ReplyReaderTest, TheMarkedPayloadIsDecipheredWithTheSessionKey) {
  const struct {
    const char* name;
    std::string message;
    std::string want;
  } cases[] = {
      {"EncipheredReply", kEncipheredReply, testing::FromHexText(cipher_vectors::kReplyPlain)},
      {"PlainReply", FS + "100"s + STX + "<RStream/>"s + ETX, "<RStream/>"},
      {"OddLengthEncipheredStaysAsReceived", FS + "200"s + STX + "ABC"s + ETX, "ABC"},
  };
  for (const auto& c : cases) {
    ReplyReader reader(cipher_);
    reader.Feed(c.message.data(), c.message.size());
    EXPECT_TRUE(reader.HasReply()) << c.name;
    EXPECT_EQ(reader.Reply(), c.want) << c.name;
  }
}

TEST_F(ReplyReaderTest, EverySplitInTwoBlocksGivesTheSameReply) {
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

}  // namespace
}  // namespace quillet
