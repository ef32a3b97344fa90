// The PIN pad's status codes and the failure texts they stand for.
#pragma once

#include <string_view>

namespace quillet {

// The failure text every command gives when the pad answers its status 03: an operator's cancel
// (the pad's CANCEL key, or the abort packet sent from here). The debit flow compares with it.
inline constexpr char kCancelledText[] = "CANCEL Key Pressed or Cancelled by POS.";
// The pad's status 01. A command whose 01 means something of its own words it in its place.
inline constexpr char kPadUnsuccessfulText[] = "Unsuccessful Returned from PinPad.";
// A reply that cannot be read, and any status the pad's table does not list.
inline constexpr char kPadPacketErrorText[] = "Packet Error from PinPad.";

// The text a status other than "00" leaves as the failure: the pad's own table, and
// kPadPacketErrorText for any status it does not list (also a status shorter than two bytes).
const char* PinPadStatusText(std::string_view status);

}  // namespace quillet
