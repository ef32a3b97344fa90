// What the trace never writes: the masks for secret elements and the card-number backstop.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// How a document's text inside an element is written to the trace.
enum class TraceMasking { kKeep, kLastFour, kHide };

// The elements whose text never reaches a trace: tracks, PIN blocks, MACs, working keys,
// passwords and passphrases are hidden whole; an element that names a card number keeps its
// last four digits. Judged by name alone, in any letter case, so a new element of those kinds
// is masked without a change here.
TraceMasking ClassifyTraceElement(std::string_view name);

// The text with every digit but the last four written as '*'.
std::string MaskAllButLastFour(std::string_view text);

// The text of an element that names a card number: its last four digits when it is a number
// (digits, spaces and hyphens alone); hidden whole when it is anything else, a track say, whose
// last four characters are not the number's.
std::string MaskCardNumberText(std::string_view text);

// The backstop every trace line goes through: wherever 13 to 19 digits in a row (single spaces
// or hyphens between them allowed) pass the Luhn check, they keep their last four digits and the
// rest become '*', also inside a longer run of digits; a track's rest behind such a number (after
// "=", "^" or a "D" separator, up to "?") is masked too.
std::string MaskCardNumbers(std::string_view text);

// Whether the digits pass the Luhn check.
bool PassesLuhn(std::string_view digits);

// The text a hidden element's content becomes.
inline constexpr char kTraceHiddenText[] = "****";

}  // namespace quillet
