// The control characters shared by the server messages and the PIN pad's packets.
#pragma once

namespace quillet {

// Both links frame with the same three: a server message and a pad packet each have a body that
// opens after STX and ends at ETX, with fields separated by FS. What else a link uses (the
// server's DC1/DC2 and RS/US, the pad's ACK and NAK) stays with that link.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kFs = 0x1C;

}  // namespace quillet
