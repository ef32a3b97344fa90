// The PIN pad's packets without a device: framing, the check byte, reading a reply, the statuses.
#include "core/pad_packet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/hex_text.h"
#include "core/pad_status.h"

namespace quillet {
namespace {

// The length is passed along with the pointer, so zero bytes inside a packet, such as a check byte
// of 0, show in the text too.
std::string Hex(const std::string& bytes) {
  return BytesToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// STX, the body, ETX and the check byte computed here, byte by byte.
std::string Framed(const std::string& body) {
  // The sum is worked out here and not with AppendLrc, so that a mistake there cannot hide in the
  // expected packets.
  std::string packet = std::string(1, kStx) + body + kEtx;
  char lrc = 0;
  // Starts at 1 because STX is not part of the sum; ETX is. For "S01" that is 53 ^ 30 ^ 31 ^ 03 =
  // 51 in hex, the letter "Q".
  for (size_t i = 1; i < packet.size(); ++i) lrc = static_cast<char>(lrc ^ packet[i]);
  return packet + lrc;
}

TEST(PadPacket, ControlCharactersHaveTheirAsciiValues) {
  EXPECT_EQ(kStx, 0x02);
  EXPECT_EQ(kEtx, 0x03);
  EXPECT_EQ(kAck, 0x06);
  EXPECT_EQ(kNak, 0x15);
  EXPECT_EQ(kFs, 0x1C);
}

// Code and body are joined with nothing between them. With both empty only ETX is summed, so the
// check byte equals it and the packet is 02 03 03.
TEST(PadPacket, BuildCommandPacketFramesCodeAndBodyWithTheirCheckByte) {
  struct Case {
    const char* code;
    std::string body;
    const char* wantHex;
  } cases[] = {
      {"S01", "", "025330310351"},
      {"S20", "030", "0253323030333003" "61"},
      {"", "", "020303"},
      {"S09", std::string("0100") + kFs + "91", "02533039303130301C3931034C"},
  };
  for (const Case& c : cases) {
    const std::string packet = BuildCommandPacket(c.code, c.body);
    EXPECT_EQ(Hex(packet), c.wantHex) << "code " << c.code;
    EXPECT_TRUE(CheckLrc(packet)) << "a built packet verifies: " << Hex(packet);
  }
}

// A packet needs three bytes to pass, but no ETX: in the "AA" row the second "A" is the check byte
// of the first. The literals are split after "\x02" because a hex escape would otherwise swallow
// the digits that follow. Rows with a zero byte give a length or append it, since a plain literal
// would end there.
TEST(PadPacket, CheckLrcJudgesTheLastByteAgainstEverythingAfterTheFirst) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {std::string("\x02" "03\x03", 4) + '\0', true},  // the abort packet, check byte 0
      {"\x02\x03", false},                            // two bytes never pass
      {"\x02", false},
      {"", false},
      {"\x02" "AA", true},
      {"\x02" "S01\x03" "Q", true},
      {"\x02" "S01\x03" "P", false},
      {"X" "S01\x03" "Q", true},                      // the first byte is not looked at
      {std::string("\xFF\0\0", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckLrc(c.text), c.valid) << Hex(c.text);
  }
}

TEST(PadPacket, AppendLrcMakesAnyTextVerifyAndAFlippedByteFail) {
  // The 200 bytes of 0xAA cancel out in pairs and leave ETX alone as the sum; they also cover
  // bytes with the high bit set.
  const std::string bodies[] = {"", "00", "00track", std::string(200, '\xAA'), "S70" "\x1C" "01"};
  for (const std::string& body : bodies) {
    std::string packet = std::string(1, kStx) + body + kEtx;
    AppendLrc(packet);
    ASSERT_TRUE(CheckLrc(packet)) << Hex(packet);
    // Runs over the body, ETX and the check byte itself. Byte 0 is left out because CheckLrc does
    // not look at it, so a change there would still pass.
    for (size_t i = 1; i < packet.size(); ++i) {
      std::string damaged = packet;
      damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
      EXPECT_FALSE(CheckLrc(damaged)) << "byte " << i << " flipped in " << Hex(packet);
    }
  }
}

// The first two characters of the body are the status and the rest is data. Reading does not
// verify the check byte: "NoEtxRunsToTheEnd" has none and is still read, so a caller that cares
// must use CheckLrc as well. Only a reply without STX gives no value. A failure status such as
// "07" or an empty body is a successful read, and its status is left to the caller to judge.
TEST(PadPacket, ReadPadReplyTakesTheBodyBetweenTheFirstStxAndTheFirstEtx) {
  struct Case {
    const char* name;
    std::string reply;
    bool read;
    std::string status;
    std::string data;
  } cases[] = {
      {"Success", Framed("00track"), true, "00", "track"},
      {"SuccessWithoutData", Framed("00"), true, "00", ""},
      {"BytesBeforeStxAreSkipped", std::string("\x06zz").append(Framed("00abc")), true, "00",
       "abc"},
      {"NoEtxRunsToTheEnd", "\x02" "00abc", true, "00", "abc"},
      {"LaterStxIsData", Framed("00a\x02" "b"), true, "00", "a\x02" "b"},
      {"OnlyTheFirstEtxEnds", "\x02" "00a\x03" "b\x03", true, "00", "a"},
      {"OneStatusCharacter", Framed("1"), true, "1", ""},
      {"EmptyBody", Framed(""), true, "", ""},
      {"StxAlone", "\x02", true, "", ""},
      {"Failure", Framed("07"), true, "07", ""},
      {"NoStx", "00abc\x03", false, "", ""},
      {"Empty", "", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<PadReply> read = ReadPadReply(c.reply);
    // Stops the test on a mismatch, since the lines below dereference the result.
    ASSERT_EQ(read.has_value(), c.read) << c.name;
    if (!read) continue;
    EXPECT_EQ(std::string(read->status), c.status) << c.name;
    EXPECT_EQ(std::string(read->data), c.data) << c.name;
  }
}

TEST(PadPacket, ReadPadReplyOfEveryPrefixStaysInsideIt) {
  // An ACK before the reply, as the link may have kept one.
  std::string reply(1, kAck);
  reply += Framed("00;4506123456789012=2512?" "\x1C" "C");
  for (size_t length = 0; length <= reply.size(); ++length) {
    // Must stay a named variable: status and data point into this text, so it has to outlive them.
    const std::string prefix = reply.substr(0, length);
    const std::optional<PadReply> read = ReadPadReply(prefix);
    // ACK is byte 0 and STX byte 1, so two bytes are the shortest prefix that holds an STX.
    ASSERT_EQ(read.has_value(), length >= 2) << "prefix of " << length;
    if (!read) continue;
    const char* begin = prefix.data();
    const char* end = begin + prefix.size();
    // An empty view is let through without looking at its pointer, which need not point into the
    // prefix.
    EXPECT_TRUE(read->status.empty() || (read->status.data() >= begin &&
                                         read->status.data() + read->status.size() <= end));
    EXPECT_TRUE(read->data.empty() ||
                (read->data.data() >= begin && read->data.data() + read->data.size() <= end));
    EXPECT_LE(read->status.size(), 2u);
    EXPECT_EQ(read->data.find(kEtx), std::string_view::npos) << "prefix of " << length;
  }
}

// The whole status must match: "1" and "010" are not taken for "01". The success status "00" has
// no text of its own and gives the packet error, so success must be recognised before a text is
// asked for.
TEST(PadStatus, EachListedStatusHasItsTextAndEveryOtherIsAPacketError) {
  struct Case {
    const char* status;
    const char* text;
  } cases[] = {
      {"01", kPadUnsuccessfulText},
      {"02", "Timeout Returned from PinPad."},
      {"03", kCancelledText},
      {"04", "CORR Key Pressed."},
      {"06", "Invalid Account Number Length."},
      {"07", "MAC Did Not Verify."},
      {"09", "No MAC Block."},
      {"11", "Decryption Key Error."},
      {"13", "Invalid Key Location."},
      {"14", "MTK is not Selected - Attempt to Load to Wrong Location."},
      {"16", "New Working Key Load Failed Reverted."},
      {"98", "Hardware Failed! New Working Key Load Failed - Could NOT Revert."},
      {"05", kPadPacketErrorText},
      {"00", kPadPacketErrorText},
      {"1", kPadPacketErrorText},
      {"", kPadPacketErrorText},
      {"010", kPadPacketErrorText},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(PinPadStatusText(c.status), c.text) << "status \"" << c.status << "\"";
  }
  // The table names these three texts by their constants, which would agree with any wording; here
  // the wording itself is fixed.
  EXPECT_STREQ(kCancelledText, "CANCEL Key Pressed or Cancelled by POS.");
  EXPECT_STREQ(kPadUnsuccessfulText, "Unsuccessful Returned from PinPad.");
  EXPECT_STREQ(kPadPacketErrorText, "Packet Error from PinPad.");
}

}  // namespace
}  // namespace quillet
