// Tests of the port texts, the host lists and the IPv4 address texts.
#include "core/server_address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

constexpr std::int32_t kMost = 2147483647;
constexpr std::int32_t kLeast = -2147483647 - 1;

TEST(ReadDecimal, ReadsAsTheCLibraryReadsA32BitLong) {
  const struct {
    const char* text;
    std::int32_t value;
    std::size_t end;
  } cases[] = {
      {"", 0, 0},         {" ", 0, 0},          {"+", 0, 0},          {"-", 0, 0},
      {"5", 5, 1},        {" 5", 5, 2},         {"5 ", 5, 1},         {"\t7x", 7, 2},
      {"-0", 0, 2},       {"+65535", 65535, 6}, {"65536", 65536, 5},  {"0x10", 0, 1},
      {"1e3", 1, 1},      {"\v\f\r\n 12", 12, 7}, {"- 5", 0, 0},      {"0009000", 9000, 7},
      {"2147483647", kMost, 10},
      {"2147483648", kMost, 10},                   // past the top: the top
      {"-2147483648", kLeast, 11},
      {"-2147483649", kLeast, 11},                 // past the bottom: the bottom
      {"99999999999999999999", kMost, 20},
      {"-99999999999999999999", kLeast, 21},
  };
  for (const auto& c : cases) {
    std::size_t end = 99;
    EXPECT_EQ(ReadDecimal(c.text, &end), c.value) << "ReadDecimal(\"" << c.text << "\")";
    EXPECT_EQ(end, c.end) << "where ReadDecimal(\"" << c.text << "\") stopped";
  }
  EXPECT_EQ(ReadDecimal(std::string("12\0" "34", 5)), 12) << "a NUL ends the digits";
}

TEST(ReadWholeNumber, TakesOnlyANumberInRangeWithNothingAfterIt) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;  // in 0..65535
  } cases[] = {
      {"0", 0},          {"9000", 9000},  {"65535", 65535},     {" 80", 80},
      {"+80", 80},       {"-0", 0},       {"", std::nullopt},   {" ", std::nullopt},
      {"+", std::nullopt}, {"80 ", std::nullopt}, {"80x", std::nullopt}, {"0x50", std::nullopt},
      {"65536", std::nullopt}, {"-1", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadWholeNumber(c.text, 0, 65535), c.value) << "ReadWholeNumber(\"" << c.text
                                                          << "\", 0, 65535)";
  }
  EXPECT_EQ(ReadWholeNumber(std::string("80\0" "x", 4), 0, 65535), std::optional<std::int32_t>(80))
      << "a NUL ends the text, as a command line's does";
}

// The port of a request's IpPort and of a ping, and the refusal's text, read the same text the
// same way: 0 and below is the default for a ping and no override for a request.
TEST(PortText, RequestsAndPingsReadOnePortRule) {
  const struct {
    const char* text;
    std::int32_t requestPort;        // ReadRequestPort; 0 is no override
    bool requestRefused;             // a non-zero port that is no port
    std::optional<int> pingPort;     // nothing: refused
  } cases[] = {
      {"", 0, false, kDefaultServerPort},
      {"abc", 0, false, kDefaultServerPort},
      {"0", 0, false, kDefaultServerPort},
      {"9100", 9100, false, 9100},
      {" 9100junk", 9100, false, 9100},
      {"1", 1, false, 1},
      {"65535", 65535, false, 65535},
      {"65536", 65536, true, std::nullopt},
      {"-5", -5, true, kDefaultServerPort},  // a ping takes what is below 1 as "none given"
      {"99999999999999999999", kMost, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::int32_t port = ReadRequestPort(c.text);
    EXPECT_EQ(port, c.requestPort) << "ReadRequestPort(\"" << c.text << "\")";
    EXPECT_EQ(port != 0 && !IsPortNumber(port), c.requestRefused) << "request IpPort " << c.text;
    EXPECT_EQ(PingPort(c.text), c.pingPort) << "PingPort(\"" << c.text << "\")";
  }
  EXPECT_EQ(PortOutOfRangeText(65536), "IpPort 65536 is not a port (1-65535).");
  EXPECT_EQ(PortOutOfRangeText(ReadDecimal("99999999999999999999")),
            "IpPort 2147483647 is not a port (1-65535).");
}

TEST(ParseServerAddress, TakesHostAndAnOptionalPortOfDigits) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", kDefaultServerPort},
      {"pay.example:9100", "pay.example", 9100},
      {"h:1", "h", 1},
      {"h:65535", "h", 65535},
      {"h:00080", "h", 80},
      {"a:b:9001", "a:b", 9001},  // split at the last colon
      {"h:65536", nullptr, 0},
      {"h:0", nullptr, 0},
      {"h:", nullptr, 0},
      {"h:123456", nullptr, 0},
      {"h:+80", nullptr, 0},
      {"h: 80", nullptr, 0},
      {"h:80x", nullptr, 0},
      {":9000", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ServerAddress> server = ParseServerAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(server) << "\"" << c.text << "\" should be refused";
      continue;
    }
    ASSERT_TRUE(server) << "\"" << c.text << "\" should be taken";
    EXPECT_EQ(server->host, c.host) << c.text;
    EXPECT_EQ(server->port, c.port) << c.text;
  }
}

// The odd forms are those inet_addr takes too; the Wine-side tests hold the two side by side.
TEST(ReadIpv4Address, ReadsEveryFormTheSocketLayerTakes) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> address;
  } cases[] = {
      {"127.0.0.1", 0x7F000001},   {"10.20.30.40", 0x0A141E28}, {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},
      {"127.1", 0x7F000001},       {"127.0.1", 0x7F000001},     {"2130706433", 0x7F000001},
      {"0x7f.0.0.1", 0x7F000001},  {"0X7F000001", 0x7F000001},  {"010.0.0.1", 0x08000001},
      {"1.2.3.04", 0x01020304},    {"1.2.3.0x4", 0x01020304},   {"0", 0},  {"00", 0},
      {"1.2.65535", 0x0102FFFF},   {"1.16777215", 0x01FFFFFF},  {"1.0xffffff", 0x01FFFFFF},
      {"4294967294", 0xFFFFFFFE},  {"017777777777", 0x7FFFFFFF},
      {"0377.0377.0377.0376", 0xFFFFFFFE},
      {"99999999999999999999", 0xFFFFFFFF},  // a part past 32 bits reads as all ones
      {"1.2.3.4 junk", 0x01020304}, {"1.2.3.4\t", 0x01020304},  {"1.2.3.4\n", 0x01020304},
      {"1 .2.3.4", 0x00000001},     // white space ends the reading, whatever follows it
      {" ", 0},                     // one space alone is 0.0.0.0
      {"", std::nullopt},          {"  ", std::nullopt},        {" 1.2.3.4", std::nullopt},
      {"localhost", std::nullopt}, {"1.2.3.x", std::nullopt},   {"user@10.0.0.1", std::nullopt},
      {"08.0.0.1", std::nullopt},  {"09", std::nullopt},        {"0x", std::nullopt},
      {"0x.1.2.3", std::nullopt},  {"0x1g.2.3.4", std::nullopt}, {"1.2.3.4.", std::nullopt},
      {"1.2.3.4.5", std::nullopt}, {"1..2.3", std::nullopt},    {".1.2.3", std::nullopt},
      {"256.0.0.1", std::nullopt}, {"1.256.0.1", std::nullopt}, {"1.2.256.1", std::nullopt},
      {"1.2.3.256", std::nullopt}, {"1.2.65536", std::nullopt}, {"1.16777216", std::nullopt},
      {"1.0x1000000", std::nullopt}, {"0400.0.0.1", std::nullopt}, {"+1.2.3.4", std::nullopt},
      {"1.2.3.-4", std::nullopt},  {"1.2.3.4x", std::nullopt},  {"1.2.3.4,", std::nullopt},
      {"12.34.56.78:80", std::nullopt}, {"1.2.3.4\x80", std::nullopt}, {"1.2.3.", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIpv4Address(c.text), c.address) << "ReadIpv4Address(\"" << c.text << "\")";
  }
  EXPECT_EQ(ReadIpv4Address(std::string("1.2.3.4\0junk", 12)),
            std::optional<std::uint32_t>(0x01020304))
      << "a NUL ends the text";
}

TEST(IsDottedAddress, IsAnAddressOtherThanAllOnes) {
  const struct {
    const char* text;
    bool dotted;
  } cases[] = {{"127.0.0.1", true},        {"127.1", true},      {"0.0.0.0", true},
               {"255.255.255.254", true},  {"1.2.3.4 x", true},  {" ", true},
               {"255.255.255.255", false}, {"4294967295", false}, {"", false},
               {"pay.example", false},     {"1.2.3.256", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsDottedAddress(c.text), c.dotted) << "IsDottedAddress(\"" << c.text << "\")";
  }
}

TEST(HostListEntries, EverySemicolonEndsAnEntry) {
  const struct {
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {";", {""}},
      {"127.0.0.2;127.0.0.1", {"127.0.0.2", "127.0.0.1"}},
      {"127.0.0.2;127.0.0.1;", {"127.0.0.2", "127.0.0.1"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {" a ; b", {" a ", " b"}},  // nothing is trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostListEntries(c.text), c.entries) << "HostListEntries(\"" << c.text << "\")";
  }
}

// A resolver that knows two names and records every name it is asked.
struct TwoNames {
  std::vector<std::string> asked;
  std::optional<std::string> operator()(const std::string& name) {
    asked.push_back(name);
    if (name == "pay.example") return std::string("10.0.0.5");
    if (name == "backup.example") return std::string("10.0.0.6");
    return std::nullopt;
  }
};

TEST(ReadHostList, KeepsAddressesAsWrittenAndResolvesTheNames) {
  const struct {
    const char* text;
    ServerList servers;
    std::vector<std::string> asked;
  } cases[] = {
      {"127.0.0.2;127.0.0.1", {"127.0.0.2", "127.0.0.1"}, {}},
      {"pay.example;127.1;nowhere;backup.example",
       {"10.0.0.5", "127.1", "10.0.0.6"},
       {"pay.example", "nowhere", "backup.example"}},
      {";;127.0.0.1;", {"127.0.0.1"}, {}},                   // empty entries are never resolved
      {"255.255.255.255", {}, {"255.255.255.255"}},          // all ones is a name, not an address
      {"127.0.0.1;127.0.0.1", {"127.0.0.1", "127.0.0.1"}, {}},  // duplicates stay
  };
  for (const auto& c : cases) {
    TwoNames names;
    const ServerList servers = ReadHostList(
        c.text, [] { return false; }, [&names](const std::string& name) { return names(name); });
    EXPECT_EQ(servers, c.servers) << "servers of \"" << c.text << "\"";
    EXPECT_EQ(names.asked, c.asked) << "names asked for \"" << c.text << "\"";
  }
}

TEST(ReadHostList, AStopEndsTheListBeforeTheNextNameButNotBeforeAnAddress) {
  TwoNames names;
  int asks = 0;
  // Stopped at the second question: the first name is resolved, the addresses after the second
  // name's question are not reached.
  const ServerList servers = ReadHostList(
      "127.0.0.3;pay.example;127.0.0.4;backup.example;127.0.0.5",
      [&asks] { return ++asks == 2; }, [&names](const std::string& name) { return names(name); });
  EXPECT_EQ(servers, (ServerList{"127.0.0.3", "10.0.0.5", "127.0.0.4"}));
  EXPECT_EQ(names.asked, std::vector<std::string>{"pay.example"});
  EXPECT_EQ(asks, 2) << "asked before each name only";
}

}  // namespace
}  // namespace quillet
