// Port texts, host lists and IPv4 address texts: how the control and its tools read them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

// Dotted IPv4 address texts in the order they are tried; duplicates are kept. Held in memory
// only, by the control, and passed by reference to the links and tools that walk or reorder it.
using ServerList = std::vector<std::string>;

// The port every server is tried on unless the request or the ping names its own.
inline constexpr int kDefaultServerPort = 9000;

// A decimal text read as the platform's C library reads a 32-bit long: white space skipped, one
// optional sign, then the digits up to the first other character. No digits give 0; a number
// beyond the 32-bit range gives the nearest end of it. end, when given, is where the reading
// stopped: 0 when there were no digits, so that "", " " and "+" have read nothing.
[[nodiscard]] std::int32_t ReadDecimal(const std::string& text, std::size_t* end = nullptr);

// The whole of text as a decimal number from low to high, as a command line's value is taken:
// ReadDecimal with nothing left after the digits.
[[nodiscard]] std::optional<std::int32_t> ReadWholeNumber(const std::string& text,
                                                          std::int32_t low, std::int32_t high);

// A port is 1 to 65535: cut to 16 bits, any other number would reach some other service.
[[nodiscard]] constexpr bool IsPortNumber(std::int32_t port) { return port >= 1 && port <= 65535; }

// The reason a request or a ping with an IpPort outside 1..65535 is refused (code 3050).
std::string PortOutOfRangeText(std::int32_t port);

// A request's IpPort override: ReadDecimal of its text, where 0 means none (the default port)
// and anything else must be IsPortNumber.
[[nodiscard]] inline std::int32_t ReadRequestPort(const std::string& text) {
  return ReadDecimal(text);
}

// The port a ping tries: ReadDecimal of ipPort, kDefaultServerPort when that is below 1. Above
// 65535 it is no port: nothing, and the ping is refused with 3050 and PortOutOfRangeText.
[[nodiscard]] std::optional<int> PingPort(const std::string& ipPort);

// A server as QuilletConfig's commands name it: HOST or HOST:PORT.
struct ServerAddress {
  std::string host;
  int port = kDefaultServerPort;
};

// HOST or HOST:PORT, split at the last ":", the port 1 to 65535 in at most five digits and
// nothing else; the host not empty. Empty otherwise.
[[nodiscard]] std::optional<ServerAddress> ParseServerAddress(const std::string& text);

// The IPv4 address of a text, in host order, as the platform's inet_addr reads one: one to four
// parts split by ".", each starting with a digit and read in C's bases ("0x1F" hex, "017"
// octal, "17" decimal); the last part fills the bytes that are left ("127.1" is 127.0.0.1,
// "2130706433" too), every other part one byte. Reading ends at the end of the text or at the
// first white space after a part, whatever follows it ("1.2.3.4 x" is 1.2.3.4). A text of one
// space alone is 0.0.0.0, and a NUL ends the text. Empty when the text is none of these.
[[nodiscard]] std::optional<std::uint32_t> ReadIpv4Address(const std::string& text);

// Whether a server-list entry is taken as an address as written rather than a name to look up:
// ReadIpv4Address reads it, and not as 255.255.255.255, which inet_addr cannot tell from a
// failure.
[[nodiscard]] bool IsDottedAddress(const std::string& text);

// The entries of a host list ("127.0.0.2;127.0.0.1;pay.example"): every ";" ends one, kept
// even when empty; what follows the last ";" is an entry only when it is not empty. Nothing is
// trimmed.
[[nodiscard]] std::vector<std::string> HostListEntries(const std::string& hostList);

// The servers of a host list: each entry that IsDottedAddress kept as written, each name as
// resolve gives its address (a name it cannot resolve is dropped), empty entries dropped.
// stopped is asked before every name (never before an address), and a yes ends the list there.
using HostResolver = std::function<std::optional<std::string>(const std::string& name)>;
[[nodiscard]] ServerList ReadHostList(const std::string& hostList,
                                      const std::function<bool()>& stopped,
                                      const HostResolver& resolve);

}  // namespace quillet
