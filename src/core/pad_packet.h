// The PIN pad's packets: building one, its check byte, and reading the body of a reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/control_chars.h"

namespace quillet {

// A packet is STX, a body (fields separated by FS), ETX and one check byte, the XOR of every
// byte after STX up to and including ETX:
//
//   +-----+----------------------+-----+-----+
//   | STX | body (text, FS, ...) | ETX | LRC |
//   +-----+----------------------+-----+-----+
//
// The receiver answers every packet with one byte, ACK or NAK. A command's body opens with its
// three-character code ("S20"); a reply's with the pad's two-character status ("00" success).
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;

// Appends the check byte to a text that begins with STX and ends with ETX. The byte may be 0.
void AppendLrc(std::string& packet);

// The last byte is the XOR of every byte from the second up to the one before it. The first
// byte is not looked at; a text shorter than 3 bytes never passes.
[[nodiscard]] bool CheckLrc(std::string_view text);

// The command packet: STX, the three-character code, the body, ETX and the check byte.
std::string BuildCommandPacket(std::string_view code, std::string_view body);

// A reply's body, split: views into the text it was read from.
struct PadReply {
  std::string_view status;  // the first two characters of the body, or fewer when it is shorter
  std::string_view data;    // the rest of the body; empty when the body has no more than a status
};

// The body of a reply as the link hands it on (its check byte already verified): from after
// the first STX to the first ETX after it, or to the end when there is none. Empty when the
// text has no STX at all. The views never reach past the text, nor past its first ETX.
[[nodiscard]] std::optional<PadReply> ReadPadReply(std::string_view reply);

}  // namespace quillet
