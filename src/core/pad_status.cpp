// The PIN pad's status table.
#include "core/pad_status.h"

namespace quillet {
namespace {

struct StatusEntry {
  const char* status;
  const char* text;
};

constexpr StatusEntry kStatusTable[] = {
    {"01", kPadUnsuccessfulText},
    {"02", "Timeout Returned from PinPad."},
    {"03", kCancelledText},
    {"04", "CORR Key Pressed."},
    {"06", "Invalid Account Number Length."},
    {"07", "MAC Did Not Verify."},
    {"09", "No MAC Block."},
    {"11", "Decryption Key Error."},
    {"13", "Invalid Key Location."},
    {"14", "MTK is not Selected - Attempt to Load to Wrong Location."},
    {"16", "New Working Key Load Failed Reverted."},
    {"98", "Hardware Failed! New Working Key Load Failed - Could NOT Revert."},
};

}  // namespace

const char* PinPadStatusText(std::string_view status) {
  for (const StatusEntry& entry : kStatusTable) {
    if (status == entry.status) return entry.text;
  }
  return kPadPacketErrorText;
}

}  // namespace quillet
