// Amount texts of Canadian debit requests and replies, and the leading integers of their fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

// The cents as the control carries them, when they fit 32 bits; empty otherwise, so that no
// sum or reading wraps into a different amount. The one check of that range.
[[nodiscard]] std::optional<std::int32_t> NarrowCents(std::int64_t cents);

// The number at the start of a text, as the C library reads one: white space skipped, an
// optional sign, then the digits up to the first other character. No digits give 0. Empty when
// the number does not fit 32 bits: a wrapped value would be some other number.
[[nodiscard]] std::optional<std::int32_t> LeadingInteger(const std::string& text);

// Cents of an amount text. Spaces do not count; a capital "C" or a "-" anywhere makes it
// negative (a credit); "+" is ignored. A text without a decimal point is a number of cents
// ("12" is 12), and decimals past the second are cut off, never rounded ("1.999" is 199). Empty
// when the cents do not fit 32 bits, so that no amount wraps into a different one.
[[nodiscard]] std::optional<std::int32_t> ToCents(const std::string& text);

// The amount text of a number of cents with two decimals: 5 is "0.05", -1250 is "-12.50".
std::string ToAmountText(std::int32_t cents);

// The form the control keeps and shows of an amount text: ToAmountText of its ToCents, so
// "12.5" is "12.50", "12" is "0.12" and "" is "0.00". Empty when ToCents is.
[[nodiscard]] std::optional<std::string> NormaliseAmount(const std::string& text);

// Cents of a purchase and its tip together: empty when either is not an amount ToCents takes or
// their sum does not fit 32 bits. The pad shows, and the server is asked for, this one number.
[[nodiscard]] std::optional<std::int32_t> TotalCents(const std::string& purchase,
                                                     const std::string& gratuity);

// The reason given for an amount the control cannot carry, by its element's name: "Total" gives
// "Total Amount Out of Range.". A wrapped number would charge another amount.
std::string AmountOutOfRangeText(const std::string& name);

}  // namespace quillet
