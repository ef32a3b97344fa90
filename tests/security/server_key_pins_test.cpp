// Tests of the server key fingerprints and of what a set of pins takes, apart from the setting.
#include "security/server_key_pins.h"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillet {
namespace {

// The standard's own examples, and the empty message.
TEST(Sha256Hex, GivesTheKnownDigests) {
  // The messages are 0, 3 and 56 bytes long. The last does not fit one 64-byte block with its
  // padding, as 56 + 1 + 8 = 65, so it also covers a digest over two blocks.
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
  };
  for (const auto& c : cases) {
    // Starts with text in it to show that the digest replaces the old content and is not added to
    // it.
    std::string hex = "untouched";
    ASSERT_TRUE(Sha256Hex(reinterpret_cast<const unsigned char*>(c.message.data()),
                          c.message.size(), hex))
        << GetLastError();
    EXPECT_EQ(hex, c.digest) << "\"" << c.message << "\"";
  }
}

// The remembered key answers for its own bytes only: a key seen again, another key, and the
// first one back each get their own digest.
TEST(ServerKeyFingerprint, GivesEachKeyItsOwnDigestWhetherSeenBeforeOrNot) {
  // The two keys have the same length and differ only in their last byte, so a remembered key
  // matched by length or by its beginning would give the wrong digest.
  const std::vector<BYTE> abc = {'a', 'b', 'c'};
  const std::vector<BYTE> abd = {'a', 'b', 'd'};
  const char kAbc[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const struct {
    const std::vector<BYTE>* blob;
    const char* name;
  } calls[] = {{&abc, "abc"}, {&abc, "abc again"}, {&abd, "abd"}, {&abc, "abc after abd"},
               {&abd, "abd after abc"}};
  // Comes from the plain hash, which remembers no key, so it is an independent answer to compare
  // with.
  std::string abdDigest;
  ASSERT_TRUE(Sha256Hex(abd.data(), abd.size(), abdDigest));
  for (const auto& call : calls) {
    std::string hex = "untouched";
    ASSERT_TRUE(ServerKeyFingerprint(*call.blob, hex)) << call.name;
    // The pointer tells which key the call used, and so which digest is due.
    EXPECT_EQ(hex, call.blob == &abc ? std::string(kAbc) : abdDigest) << call.name;
  }
}

// One digest in both forms: 64 digits plain, and 64 + 31 colons = 95 characters grouped.
constexpr char kPlain[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
constexpr char kGrouped[] =
    "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD";

TEST(ParseFingerprint, TakesTheTwoWrittenFormsAndNothingElse) {
  const std::string plain = kPlain;
  const std::string grouped = kGrouped;
  std::string lower = plain;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "a colon out of place" turns "BA:78:" into "BA7:8:" and keeps all 95 characters, so a check of
  // the length alone would let it through.
  const struct {
    const char* name;
    std::string text;
    bool taken;
  } cases[] = {
      {"64 digits", plain, true},
      {"grouped by colons", grouped, true},
      {"lower case", lower, false},
      {"63 digits", plain.substr(1), false},
      {"65 digits", plain + "0", false},
      {"a letter past F", plain.substr(0, 63) + "G", false},
      {"a colon out of place", grouped.substr(0, 2) + grouped.substr(3, 1) + ":" +
                                   grouped.substr(4), false},
      {"grouped by spaces", std::string(kGrouped).replace(2, 1, " "), false},
      {"colons and a digit short", grouped.substr(1), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    std::string fingerprint = "untouched";
    EXPECT_EQ(ParseFingerprint(c.text, fingerprint), c.taken) << c.name;
    // Both forms come out as the plain digits, so fingerprints can be compared as text; a refused
    // text leaves the output as it was.
    EXPECT_EQ(fingerprint, c.taken ? kPlain : "untouched") << c.name;
  }
  EXPECT_EQ(GroupFingerprint(kPlain), kGrouped);
}

// Unreadable pins count as active but accept nothing: a damaged setting must not act like an
// absent one, which accepts every key.
TEST(ServerKeyPins, TakeEveryKeyUnpinnedTheirOwnPinnedAndNoneWhenUnreadable) {
  const std::string mine = kPlain;
  const std::string other(64, 'A');
  const struct {
    const char* name;
    ServerKeyPins pins;
    bool active;
    bool takesMine;
    bool takesOther;
  } cases[] = {
      {"nothing pinned", ServerKeyPins(), false, true, true},
      {"pinned to mine", ServerKeyPins({mine}), true, true, false},
      {"pinned to both", ServerKeyPins({other, mine}), true, true, true},
      {"unreadable", ServerKeyPins::Unreadable("it lists no key"), true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pins.IsActive(), c.active) << c.name;
    EXPECT_EQ(c.pins.Accepts(mine), c.takesMine) << c.name;
    EXPECT_EQ(c.pins.Accepts(other), c.takesOther) << c.name;
    // An empty fingerprint gets through only where nothing is pinned.
    EXPECT_EQ(c.pins.Accepts(""), !c.active) << c.name << ": a key that could not be hashed";
  }
}

}  // namespace
}  // namespace quillet
