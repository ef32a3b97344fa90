// Port texts, host lists and IPv4 address texts: how the control and its tools read them.
#include "core/server_address.h"

#include <limits>

namespace quillet {
namespace {

constexpr std::int64_t kMostLong = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLeastLong = std::numeric_limits<std::int32_t>::min();
constexpr std::uint64_t kMostUnsignedLong = std::numeric_limits<std::uint32_t>::max();

// The C library's white space in its own locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of base, or -1 when it is none.
int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// One part of an address, from at, which is a digit: strtoul's reading in base 0 of a 32-bit
// unsigned long, so a part past its range reads as that range's top. Moves at past the part;
// empty for a "0x" with no hexadecimal digit after it.
std::optional<std::uint32_t> ReadAddressPart(const std::string& text, std::size_t& at) {
  int base = 10;
  if (text[at] == '0') {
    base = 8;
    if (at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
      if (at + 2 >= text.size() || DigitValue(text[at + 2], 16) < 0) return std::nullopt;
      base = 16;
      at += 2;
    }
  }
  std::uint64_t value = 0;
  for (; at < text.size() && DigitValue(text[at], base) >= 0; ++at) {
    value = value * base + static_cast<std::uint64_t>(DigitValue(text[at], base));
    if (value > kMostUnsignedLong) value = kMostUnsignedLong + 1;
  }
  if (value > kMostUnsignedLong) value = kMostUnsignedLong;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::int32_t ReadDecimal(const std::string& text, std::size_t* end) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digitsStart = at;
  // Held at one past either end once it gets there, so it never grows out of 64 bits.
  std::int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    value = value * 10 + (negative ? -digit : digit);
    if (value > kMostLong) value = kMostLong + 1;
    if (value < kLeastLong) value = kLeastLong - 1;
  }
  if (end != nullptr) *end = at == digitsStart ? 0 : at;
  if (value > kMostLong) return static_cast<std::int32_t>(kMostLong);
  if (value < kLeastLong) return static_cast<std::int32_t>(kLeastLong);
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ReadWholeNumber(const std::string& text, std::int32_t low,
                                            std::int32_t high) {
  std::size_t end = 0;
  const std::int32_t value = ReadDecimal(text, &end);
  // A NUL ends the text, as it ends a C string.
  const bool whole = end != 0 && (end == text.size() || text[end] == '\0');
  if (!whole || value < low || value > high) return std::nullopt;
  return value;
}

std::string PortOutOfRangeText(std::int32_t port) {
  return "IpPort " + std::to_string(port) + " is not a port (1-65535).";
}

std::optional<int> PingPort(const std::string& ipPort) {
  const std::int32_t value = ReadDecimal(ipPort);
  if (value < 1) return kDefaultServerPort;
  if (!IsPortNumber(value)) return std::nullopt;
  return value;
}

std::optional<ServerAddress> ParseServerAddress(const std::string& text) {
  ServerAddress server;
  server.host = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    server.port = ReadDecimal(digits);
    if (!IsPortNumber(server.port)) return std::nullopt;
    server.host.erase(colon);
  }
  if (server.host.empty()) return std::nullopt;
  return server;
}

std::optional<std::uint32_t> ReadIpv4Address(const std::string& whole) {
  // The platform reads the text as a C string: a NUL ends it.
  const std::string text = whole.substr(0, whole.find('\0'));
  if (text == " ") return 0;
  std::uint32_t parts[4] = {};
  std::size_t at = 0;
  std::size_t last = 0;  // the index of the part that fills the bytes left
  for (;; ++last) {
    if (last == 4 || at >= text.size() || !IsDigit(text[at])) return std::nullopt;
    const std::optional<std::uint32_t> part = ReadAddressPart(text, at);
    if (!part) return std::nullopt;
    parts[last] = *part;
    if (at == text.size() || IsSpace(text[at])) break;
    if (text[at] != '.') return std::nullopt;
    ++at;
  }
  // Every part before the last is one byte; the last must fit the bytes that are left.
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < last; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  const int lastBits = 8 * static_cast<int>(4 - last);
  if (lastBits < 32 && parts[last] >> lastBits != 0) return std::nullopt;
  return address | parts[last];
}

bool IsDottedAddress(const std::string& text) {
  const std::optional<std::uint32_t> address = ReadIpv4Address(text);
  return address && *address != 0xFFFFFFFFu;
}

std::vector<std::string> HostListEntries(const std::string& hostList) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : hostList) {
    if (c == ';') {
      entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

ServerList ReadHostList(const std::string& hostList, const std::function<bool()>& stopped,
                        const HostResolver& resolve) {
  ServerList servers;
  for (const std::string& entry : HostListEntries(hostList)) {
    if (IsDottedAddress(entry)) {
      servers.push_back(entry);
      continue;
    }
    if (stopped()) break;
    // An empty entry (";;") names no server: what a resolver makes of an empty name is this
    // machine's own address, which must not become a payment server by a typing slip.
    if (entry.empty()) continue;
    if (std::optional<std::string> address = resolve(entry)) servers.push_back(*address);
  }
  return servers;
}

}  // namespace quillet
