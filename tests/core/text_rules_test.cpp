// Hexadecimal text, the SharedPassphrase's form and the receipt's card number mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/card_number_mask.h"
#include "core/hex_text.h"
#include "core/shared_passphrase.h"

namespace quillet {
namespace {

TEST(HexText, BytesToHexWritesUpperCaseHighNibbleFirst) {
  const unsigned char bytes[] = {0x00, 0x0F, 0xF0, 0x9A, 0xFF, 0x5C};
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  EXPECT_EQ(BytesToHex(bytes, sizeof bytes), "000FF09AFF5C");
}

TEST(HexText, HexPairToByteCountsOnlyDigitsAndUpperCaseLetters) {
  struct Case {
    char high;
    char low;
    unsigned char expected;
  } cases[] = {{'0', '0', 0x00}, {'F', 'F', 0xFF}, {'9', 'A', 0x9A}, {'a', 'f', 0x00},
               {'G', '1', 0x01}, {'1', 'g', 0x10}, {'\0', '\xFF', 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(HexPairToByte(c.high, c.low), c.expected)
        << "pair '" << c.high << c.low << "'";
  }
}

TEST(HexText, EveryByteRoundTripsThroughItsPair) {
  for (int value = 0; value < 256; ++value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    const std::string hex = BytesToHex(&byte, 1);
    ASSERT_EQ(hex.size(), 2u);
    EXPECT_TRUE(IsUpperHexDigit(hex[0]) && IsUpperHexDigit(hex[1])) << hex;
    EXPECT_EQ(HexPairToByte(hex[0], hex[1]), byte) << hex;
  }
}

// Every pair is taken as HexPairToByte takes it, nothing refused: callers that refuse a text
// check it with IsUpperHexText first.
TEST(HexText, HexToBytesTakesEveryWholePair) {
  using Bytes = std::vector<unsigned char>;
  const struct {
    std::string hex;
    Bytes bytes;
  } cases[] = {{"", {}},
               {"000FF09AFF5C", {0x00, 0x0F, 0xF0, 0x9A, 0xFF, 0x5C}},
               {"F", {}},                   // an odd last character is left out
               {"12345", {0x12, 0x34}},
               {"ff0a", {0x00, 0x00}},      // lower case counts 0
               {"G1 9", {0x01, 0x09}},      // as does anything else
               {std::string("\0A", 2), {0x0A}}};
  for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.hex), c.bytes) << "\"" << c.hex << "\"";
  const unsigned char all[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  EXPECT_EQ(HexToBytes(BytesToHex(all, sizeof all)), Bytes(all, all + sizeof all));
}

TEST(HexText, IsUpperHexTextWantsWholePairsOfUpperCaseDigits) {
  const struct {
    const char* text;
    bool upperHex;
  } cases[] = {{"", true},        {"00", true},   {"09AF", true},  {"0123456789ABCDEF", true},
               {"0", false},      {"ABC", false}, {"0a", false},   {"0G", false},
               {"00 ", false},    {" 00", false}, {"00-1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsUpperHexText(c.text), c.upperHex) << "\"" << c.text << "\"";
  }
}

TEST(HexText, DigitClasses) {
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'F';
    const bool lower = c >= 'a' && c <= 'f';
    EXPECT_EQ(IsUpperHexDigit(c), digit || upper) << "character " << value;
    EXPECT_EQ(IsHexDigit(c), digit || upper || lower) << "character " << value;
  }
}

TEST(SharedPassphrase, OnlyThirtyTwoHexadecimalCharactersAreAccepted) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"0123456789ABCDEF0123456789abcdef", true},
      {std::string(32, 'F'), true},
      {std::string(31, 'F'), false},
      {std::string(33, 'F'), false},
      {"", false},
      {"0123456789ABCDEF0123456789abcdeG", false},
      {"0123456789ABCDEF 123456789abcdef", false},
      {std::string("0123456789ABCDEF\0" "123456789abcdef", 32), false},
      {std::string(400, 'A'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidSharedPassphrase(c.text), c.valid)
        << c.text.size() << " characters: \"" << c.text << "\"";
  }
  EXPECT_EQ(kSharedPassphraseLength, 32u);
}

TEST(CardNumberMask, HidesEveryCharacterButTheLastFour) {
  struct Case {
    const char* number;
    const char* masked;
  } cases[] = {{"4506123456789012", "************9012"},
               {"5432109876543210987", "***************0987"},
               {"12345", "*2345"},
               {"1234", "1234"},
               {"123", "123"},
               {"", ""},
               {"4506-1234-5678-9012", "***************9012"}};
  for (const Case& c : cases) {
    EXPECT_EQ(MaskCardNumber(c.number), c.masked) << "MaskCardNumber(\"" << c.number << "\")";
  }
}

}  // namespace
}  // namespace quillet
