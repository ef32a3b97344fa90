// Hexadecimal for tests, decoded by the C library rather than by the code under test.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillet::testing {

// Upper- or lower-case hexadecimal to bytes, by the C library rather than by the code under test.
inline std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

inline std::string FromHexText(const std::string& hex) {
  std::vector<BYTE> bytes = FromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string ToHex(const std::vector<BYTE>& bytes) {
  std::string hex;
  char pair[3];
  for (BYTE b : bytes) {
    std::snprintf(pair, sizeof(pair), "%02X", b);
    hex += pair;
  }
  return hex;
}

}  // namespace quillet::testing
