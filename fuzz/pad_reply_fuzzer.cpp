// Fuzz target: the PIN pad's replies as the link receives them, and packets built and read back.
//
// Whatever the bytes: a text whose check byte verifies has a last byte equal to the XOR of the
// bytes between its first and its last; a reply's status and data lie inside the reply and
// before its first ETX, and together are never longer than it; a packet built from a code and
// a body that hold no ETX is read back as that code and body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/pad_packet.h"
#include "core/pad_status.h"

namespace {

using quillet::PadReply;

void Require(bool holds) {
  if (!holds) std::abort();
}

char XorBetween(std::string_view text) {
  char lrc = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) lrc = static_cast<char>(lrc ^ text[i]);
  return lrc;
}

bool Inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void CheckVerification(std::string_view text) {
  const bool verified = quillet::CheckLrc(text);
  Require(verified == (text.size() >= 3 && XorBetween(text) == text.back()));
}

void CheckReading(std::string_view reply) {
  const std::optional<PadReply> read = quillet::ReadPadReply(reply);
  const size_t stx = reply.find(quillet::kStx);
  Require(read.has_value() == (stx != std::string_view::npos));
  if (!read) return;
  Require(Inside(read->status, reply) && Inside(read->data, reply));
  Require(read->status.size() <= 2);
  Require(read->status.size() + read->data.size() < reply.size());
  Require(read->status.find(quillet::kEtx) == std::string_view::npos);
  Require(read->data.find(quillet::kEtx) == std::string_view::npos);
  Require(read->data.empty() || read->status.size() == 2);
  Require(quillet::PinPadStatusText(read->status) != nullptr);
}

void CheckRoundTrip(std::string_view bytes) {
  // A code of up to three bytes and the rest as the body, without ETX, which ends a body.
  std::string text;
  for (char c : bytes) {
    if (c != quillet::kEtx) text += c;
  }
  const std::string code = text.substr(0, 3);
  const std::string body = text.substr(code.size());
  const std::string packet = quillet::BuildCommandPacket(code, body);
  Require(packet.size() == code.size() + body.size() + 3);
  Require(packet.front() == quillet::kStx && packet[packet.size() - 2] == quillet::kEtx);
  Require(quillet::CheckLrc(packet));
  const std::optional<PadReply> read = quillet::ReadPadReply(packet);
  Require(read.has_value());
  Require(std::string(read->status) + std::string(read->data) == code + body);

  // Any text given its check byte verifies, and one changed byte after the first undoes that.
  std::string framed(bytes);
  quillet::AppendLrc(framed);
  Require(framed.size() < 3 || quillet::CheckLrc(framed));
  if (framed.size() >= 3) {
    framed[1] = static_cast<char>(framed[1] ^ 0x5A);
    Require(!quillet::CheckLrc(framed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckVerification(bytes);
  CheckReading(bytes);
  CheckRoundTrip(bytes);
  return 0;
}
