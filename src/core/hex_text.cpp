// Hexadecimal text: the digits, bytes to text, and pairs of characters to their bytes.
#include "core/hex_text.h"

#include <algorithm>

namespace quillet {
namespace {

unsigned char Nibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 0;  // lower-case letters included: the system only ever writes upper case
}

}  // namespace

bool IsHexDigit(char c) {
  return IsUpperHexDigit(c) || (c >= 'a' && c <= 'f');
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string BytesToHex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(2 * count, '0');
  for (size_t i = 0; i < count; ++i) {
    hex[2 * i] = kDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

unsigned char HexPairToByte(char high, char low) {
  return static_cast<unsigned char>((Nibble(high) << 4) | Nibble(low));
}

std::vector<unsigned char> HexToBytes(std::string_view hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = HexPairToByte(hex[2 * i], hex[2 * i + 1]);
  return bytes;
}

bool IsUpperHexText(std::string_view text) {
  return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), IsUpperHexDigit);
}

}  // namespace quillet
