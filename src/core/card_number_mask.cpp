// The card number as the receipt prints it.
#include "core/card_number_mask.h"

namespace quillet {
namespace {

constexpr size_t kShownCardDigits = 4;
constexpr char kCardMask = '*';

}  // namespace

std::string MaskCardNumber(const std::string& cardNumber) {
  if (cardNumber.size() <= kShownCardDigits) return cardNumber;
  const size_t hidden = cardNumber.size() - kShownCardDigits;
  return std::string(hidden, kCardMask) + cardNumber.substr(hidden);
}

}  // namespace quillet
