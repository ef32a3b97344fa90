// PadMac: the message authentication code that the simulated PIN pad and payment server share.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// The simulated pad MACs a block (S66, the MAC in the S70 reply) and checks the host's MAC of a
// reply block (S71) under its current MAC key; the simulated payment server MACs its replies
// under the same key. Both compute it this way, so their MACs agree:
//
//   PadMac(key, block) = the first 4 bytes of HMAC-MD5 (RFC 2104), keyed with the bytes of the
//                        key text as written, over the bytes of the block text, as 8 upper-case
//                        hexadecimal characters, high nibble first.
//
// Example: PadMac("Jefe", "what do ya want for nothing?") is "750C783E". A real pad has its own
// algorithm and keys; this one is for the simulators only, never for the control. Empty when the
// platform's MD5 cannot be had.
std::string PadMac(std::string_view key, std::string_view block);

// Whether mac is PadMac(key, block) (hexadecimal digits in either case).
bool PadMacMatches(std::string_view key, std::string_view block, std::string_view mac);

}  // namespace quillet
