// Fuzz target: port texts, command-line numbers, server addresses and host lists.
//
// The first byte picks the rule, the rest is its input:
//   number   ReadDecimal stops within the text, reads nothing as 0, and gives the same number
//            for the text cut where it stopped; a whole number in a range is ReadDecimal's
//            number, and a ping's port is a port
//   address  an address text that reads, written again as four decimal bytes, reads as the
//            same address; IsDottedAddress is a reading other than all ones
//   server   a HOST[:PORT] that parses has a host and a port, and written again parses the same
//   list     a host list with no name resolved keeps only its entries that are addresses, in
//            order, and a stop at once keeps those before the first name
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/server_address.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void CheckNumber(FuzzedDataProvider& input) {
  const std::int32_t low = input.ConsumeIntegral<std::int32_t>();
  const std::int32_t high = input.ConsumeIntegral<std::int32_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();
  std::size_t end = 0;
  const std::int32_t value = quillet::ReadDecimal(text, &end);
  Require(end <= text.size());
  if (end == 0) Require(value == 0);
  Require(quillet::ReadDecimal(text.substr(0, end)) == value);
  const std::optional<std::int32_t> whole = quillet::ReadWholeNumber(text, low, high);
  if (whole) Require(*whole == value && value >= low && value <= high && end != 0);
  const std::optional<int> ping = quillet::PingPort(text);
  if (ping) Require(quillet::IsPortNumber(*ping));
}

std::string DottedText(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

void CheckAddress(FuzzedDataProvider& input) {
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<std::uint32_t> address = quillet::ReadIpv4Address(text);
  Require(quillet::IsDottedAddress(text) == (address && *address != 0xFFFFFFFFu));
  if (address) Require(quillet::ReadIpv4Address(DottedText(*address)) == address);
}

void CheckServer(FuzzedDataProvider& input) {
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<quillet::ServerAddress> server = quillet::ParseServerAddress(text);
  if (!server) return;
  Require(!server->host.empty() && quillet::IsPortNumber(server->port));
  const std::optional<quillet::ServerAddress> again =
      quillet::ParseServerAddress(server->host + ":" + std::to_string(server->port));
  Require(again && again->host == server->host && again->port == server->port);
}

void CheckList(FuzzedDataProvider& input) {
  const bool stopAtOnce = input.ConsumeBool();
  const std::string text = input.ConsumeRemainingBytesAsString();
  std::vector<std::string> expected;
  for (const std::string& entry : quillet::HostListEntries(text)) {
    Require(entry.find(';') == std::string::npos);
    if (quillet::IsDottedAddress(entry)) {
      expected.push_back(entry);
    } else if (stopAtOnce) {
      break;
    }
  }
  bool resolved = false;
  const quillet::ServerList servers = quillet::ReadHostList(
      text, [stopAtOnce] { return stopAtOnce; },
      [&resolved](const std::string&) -> std::optional<std::string> {
        resolved = true;
        return std::nullopt;
      });
  Require(servers == expected);
  if (stopAtOnce) Require(!resolved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Ports, addresses and host lists are short; longer inputs only slow the search down.
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      CheckNumber(input);
      break;
    case 1:
      CheckAddress(input);
      break;
    case 2:
      CheckServer(input);
      break;
    default:
      CheckList(input);
      break;
  }
  return 0;
}
