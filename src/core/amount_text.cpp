// Amount texts of Canadian debit requests and replies, and the leading integers of their fields.
#include "core/amount_text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillet {
namespace {

// What is left of an amount text once its sign has been taken out of it.
struct UnsignedAmount {
  std::string digits;
  bool negative = false;
};

void EraseAll(std::string& text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

bool EraseFound(std::string& text, char c) {
  const bool found = text.find(c) != std::string::npos;
  EraseAll(text, c);
  return found;
}

// Spaces and every sign character out. Both "C" and "-" mean a credit; having both is still one.
UnsignedAmount TakeSign(std::string text) {
  UnsignedAmount amount;
  EraseAll(text, ' ');
  const bool credit = EraseFound(text, 'C');
  const bool minus = EraseFound(text, '-');
  amount.negative = credit || minus;
  EraseAll(text, '+');
  amount.digits = std::move(text);
  return amount;
}

// Exactly two decimals after the first point, padded with "0" or cut (never rounded), then no
// point at all: the text of a number of cents.
void ToCentDigits(std::string& text) {
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    const size_t wanted = point + 3;
    if (text.size() < wanted) text.append(wanted - text.size(), '0');
    text.resize(wanted);
  }
  EraseAll(text, '.');
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::int32_t> NarrowCents(std::int64_t cents) {
  if (cents < std::numeric_limits<std::int32_t>::min() ||
      cents > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(cents);
}

std::optional<std::int32_t> LeadingInteger(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Checked at every digit, so the 64-bit value never grows past ten times the range.
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    value = value * 10 + (negative ? -digit : digit);
    if (!NarrowCents(value)) return std::nullopt;
  }
  return NarrowCents(value);
}

std::optional<std::int32_t> ToCents(const std::string& text) {
  UnsignedAmount amount = TakeSign(text);
  if (amount.digits.empty()) amount.digits = ".00";
  ToCentDigits(amount.digits);
  if (amount.negative) amount.digits.insert(0, 1, '-');
  return LeadingInteger(amount.digits);
}

std::string ToAmountText(std::int32_t cents) {
  UnsignedAmount amount = TakeSign(std::to_string(cents));
  ToCentDigits(amount.digits);
  std::string& text = amount.digits;
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  text.insert(text.size() - 2, 1, '.');
  if (amount.negative) text.insert(0, 1, '-');
  return text;
}

std::optional<std::string> NormaliseAmount(const std::string& text) {
  const std::optional<std::int32_t> cents = ToCents(text);
  if (!cents) return std::nullopt;
  return ToAmountText(*cents);
}

std::optional<std::int32_t> TotalCents(const std::string& purchase,
                                       const std::string& gratuity) {
  const std::optional<std::int32_t> purchaseCents = ToCents(purchase);
  const std::optional<std::int32_t> tipCents = ToCents(gratuity);
  if (!purchaseCents || !tipCents) return std::nullopt;
  return NarrowCents(std::int64_t{*purchaseCents} + *tipCents);
}

std::string AmountOutOfRangeText(const std::string& name) { return name + " Amount Out of Range."; }

}  // namespace quillet
