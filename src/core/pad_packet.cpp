// The PIN pad's packets: framing, the check byte, and the reply's status and data.
#include "core/pad_packet.h"

namespace quillet {

void AppendLrc(std::string& packet) {
  char lrc = 0;
  for (size_t i = 1; i < packet.size(); ++i) lrc ^= packet[i];
  packet.push_back(lrc);
}

bool CheckLrc(std::string_view text) {
  if (text.size() < 3) return false;
  char lrc = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) lrc ^= text[i];
  return lrc == text.back();
}

std::string BuildCommandPacket(std::string_view code, std::string_view body) {
  std::string packet;
  packet.reserve(code.size() + body.size() + 3);
  packet.push_back(kStx);
  packet.append(code);
  packet.append(body);
  packet.push_back(kEtx);
  AppendLrc(packet);
  return packet;
}

std::optional<PadReply> ReadPadReply(std::string_view reply) {
  const size_t stx = reply.find(kStx);
  if (stx == std::string_view::npos) return std::nullopt;
  const size_t etx = reply.find(kEtx, stx + 1);
  const size_t end = etx == std::string_view::npos ? reply.size() : etx;
  const std::string_view body = reply.substr(stx + 1, end - stx - 1);
  constexpr size_t kStatusLength = 2;
  PadReply read;
  read.status = body.substr(0, kStatusLength);
  if (body.size() > kStatusLength) read.data = body.substr(kStatusLength);
  return read;
}

}  // namespace quillet
