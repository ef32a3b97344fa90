// The core's address and number readings side by side with the platform's inet_addr and strtol,
// which the control used to call: every short text of the characters that matter, and the odd
// forms, read the same.
#include "core/server_address.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Every text of up to maxLength characters drawn from alphabet.
std::vector<std::string> EveryText(const std::string& alphabet, size_t maxLength) {
  std::vector<std::string> texts{std::string()};
  for (size_t from = 0; texts.back().size() < maxLength;) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  return texts;
}

// What inet_addr makes of a text, in host order; empty when it says INADDR_NONE.
std::optional<std::uint32_t> PlatformAddress(const std::string& text) {
  const unsigned long address = inet_addr(text.c_str());
  if (address == INADDR_NONE) return std::nullopt;
  return ntohl(address);
}

// The core's reading as inet_addr reports it: all ones is its failure too.
std::optional<std::uint32_t> CoreAddress(const std::string& text) {
  const std::optional<std::uint32_t> address = ReadIpv4Address(text);
  if (address == std::optional<std::uint32_t>(0xFFFFFFFFu)) return std::nullopt;
  return address;
}

void ExpectSameAddress(const std::string& text) {
  EXPECT_EQ(CoreAddress(text), PlatformAddress(text)) << "\"" << text << "\"";
  EXPECT_EQ(IsDottedAddress(text), inet_addr(text.c_str()) != INADDR_NONE) << "\"" << text << "\"";
}

TEST(ServerAddressAgreement, EveryShortAddressTextReadsAsInetAddrReadsIt) {
  for (const std::string& text : EveryText("0179.x \tfa-", 5)) ExpectSameAddress(text);
}

TEST(ServerAddressAgreement, OddAddressFormsReadAsInetAddrReadsThem) {
  const char* cases[] = {
      "127.0.0.1", "255.255.255.255", "255.255.255.254", "127.1", "127.0.1", "2130706433",
      "0x7f.0.0.1", "0X7F000001", "010.0.0.1", "08.0.0.1", "1.2.3.4 junk", " 1.2.3.4",
      "1.2.3.4.", "1.2.3.4.5", "1.2.65535", "1.2.65536", "1.16777215", "1.16777216",
      "4294967295", "4294967296", "0xffffffff", "0x100000000", "99999999999999999999",
      "0000000000001.2.3.4", "0377.0377.0377.0376", "0400.0.0.1", "017777777777",
      "037777777777", "040000000000", "1.0xffffff", "1.0x1000000", "0x1g.2.3.4", "1.2.3.0x4",
      "12.34.56.78:80", "user@10.0.0.1", "localhost", "1.2.3.4\r", "1.2.3.4\v", "1.2.3.4\f",
      "0xFFFFFFFE", "0xfffffffff", "00000000000000000000000001", "1.2.3.999999999999999",
      "1.0x", "1.0x.2", "0.0.0.0 ", "  ",
  };
  for (const char* text : cases) ExpectSameAddress(text);
  // Every byte after an address and in front of one: only white space ends the reading.
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    ExpectSameAddress(std::string("1.2.3.4") + c);
    ExpectSameAddress(std::string("1.2.3.4") + c + "9");
    ExpectSameAddress(std::string(1, c) + "1.2.3.4");
    ExpectSameAddress(std::string("1") + c + "2");
  }
}

// strtol of the platform's 32-bit long, as the ports and the command lines were read.
TEST(ServerAddressAgreement, DecimalTextsReadAsStrtolReadsThem) {
  std::vector<std::string> texts = EveryText("09 +-x\t", 5);
  const char* longer[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                          "99999999999999999999", "-99999999999999999999", "\v\f\r\n 12",
                          "00000000000000000000000065535", "65535junk", "1e3"};
  texts.insert(texts.end(), std::begin(longer), std::end(longer));
  for (int byte = 1; byte < 256; ++byte) {
    texts.push_back(std::string(1, static_cast<char>(byte)) + "5");
  }
  for (const std::string& text : texts) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    std::size_t coreEnd = 0;
    EXPECT_EQ(ReadDecimal(text, &coreEnd), value) << "\"" << text << "\"";
    // strtol puts end back at the start when it read no digits.
    EXPECT_EQ(coreEnd, static_cast<std::size_t>(end - text.c_str())) << "\"" << text << "\"";
    // The command lines' old rule: some digits, nothing after them, within the range.
    const bool whole = end != text.c_str() && *end == '\0' && value >= 0 && value <= 65535;
    EXPECT_EQ(ReadWholeNumber(text, 0, 65535).has_value(), whole) << "\"" << text << "\"";
  }
}

}  // namespace
}  // namespace quillet
