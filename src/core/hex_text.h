// Hexadecimal text as the system writes it: two upper-case characters per byte, high nibble first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// "0"-"9", "A"-"F" or "a"-"f".
[[nodiscard]] bool IsHexDigit(char c);
// "0"-"9" or "A"-"F": the only digits the system and its peers write.
[[nodiscard]] bool IsUpperHexDigit(char c);

// Two upper-case characters per byte, high nibble first; "" for no bytes.
std::string BytesToHex(const unsigned char* bytes, size_t count);

// "0"-"9" count 0-9 and "A"-"F" 10-15; anything else, lower-case letters included, counts 0.
[[nodiscard]] unsigned char HexPairToByte(char high, char low);

// The bytes of a text pair by pair, each by HexPairToByte, so a character that is no upper-case
// digit counts 0; an odd last character is left out. Callers that refuse such texts check first.
std::vector<unsigned char> HexToBytes(std::string_view hex);

// Pairs of "0"-"9" and "A"-"F" only: an even number of upper-case digits, "" included.
[[nodiscard]] bool IsUpperHexText(std::string_view text);

}  // namespace quillet
