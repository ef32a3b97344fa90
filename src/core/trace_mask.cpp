// The trace's masks: secret elements by name, and card numbers by the Luhn check.
#include "core/trace_mask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quillet {
namespace {

constexpr size_t kShortestCard = 13;
constexpr size_t kLongestCard = 19;
constexpr size_t kVisibleDigits = 4;
// A track 1 holds at most 79 characters, its number at least 12 of them.
constexpr size_t kLongestTrackRest = 80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the digits of text at positions[first .. first+count) pass the Luhn check, read in
// place: no copy of a card number is made to judge it.
// The Luhn sum of count digits, digitAt(0) being the last (the check digit).
template <class DigitAt>
bool LuhnSumHolds(size_t count, DigitAt digitAt) {
  int sum = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = digitAt(i);
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

bool WindowPassesLuhn(std::string_view text, const std::vector<size_t>& positions, size_t first,
                      size_t count) {
  return LuhnSumHolds(count, [&](size_t i) { return text[positions[first + count - 1 - i]] - '0'; });
}

// What follows a card number on a track (after "=" on track 2, "^" on track 1, or a "D"
// separator: expiry, service code, the holder's name, discretionary data) up to the end sentinel
// "?", a tag or a line's end, and never further than a track reaches; "=" and "^" themselves
// stay. The reach keeps the work for a text of many numbers in a row linear.
void MaskTrackTail(std::string_view text, std::string& masked, size_t at) {
  if (at >= text.size()) return;
  const char separator = text[at];
  const bool track = separator == '=' || separator == '^' ||
                     ((separator == 'D' || separator == 'd') && at + 1 < text.size() &&
                      IsDigit(text[at + 1]));
  if (!track) return;
  const size_t end = std::min(text.size(), at + 1 + kLongestTrackRest);
  for (size_t i = at + 1; i < end; ++i) {
    const char c = text[i];
    if (c == '?' || c == '<' || c == '\r' || c == '\n') break;
    // Track 2 has no spaces: a space ends it; track 1's name may hold them.
    if (c == ' ' && separator != '^') break;
    if (c != '=' && c != '^') masked[i] = '*';
  }
}

// One run of digits (positions in text): wherever a window of 13 to 19 of them passes the Luhn
// check, all but its last four digits are masked, and the rest of a track behind it too. Every
// window is judged, so digits beside a card number do not hide it.
void JudgeRun(std::string_view text, std::string& masked, const std::vector<size_t>& run) {
  const size_t n = run.size();
  for (size_t first = 0; first + kShortestCard <= n; ++first) {
    for (size_t count = kShortestCard; count <= kLongestCard && first + count <= n; ++count) {
      if (!WindowPassesLuhn(text, run, first, count)) continue;
      for (size_t i = first; i + kVisibleDigits < first + count; ++i) masked[run[i]] = '*';
      MaskTrackTail(text, masked, run[first + count - 1] + 1);
    }
  }
}

}  // namespace

TraceMasking ClassifyTraceElement(std::string_view name) {
  // The local name, in lower case, without "_", "-" or ".": "PIN_Block" is a PIN block.
  std::string lower;
  for (char c : name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1)) {
    if (c != '_' && c != '-' && c != '.') lower += c;
  }
  lower = Lower(lower);
  if (Has(lower, "track") || Has(lower, "pinblock") || Has(lower, "password") ||
      Has(lower, "passphrase") || Has(lower, "secret") || lower.rfind("mac", 0) == 0 ||
      EndsWith(lower, "mac") ||
      Has(lower, "key") || lower == "pin" || EndsWith(lower, "pin") || Has(lower, "cvv") ||
      Has(lower, "cvc")) {
    return TraceMasking::kHide;
  }
  if (lower == "pan" || Has(lower, "cardnumber") || Has(lower, "cardno") ||
      Has(lower, "accountnumber") || Has(lower, "acctno") || Has(lower, "accountno")) {
    return TraceMasking::kLastFour;
  }
  return TraceMasking::kKeep;
}

std::string MaskAllButLastFour(std::string_view text) {
  std::string masked(text);
  size_t seen = 0;
  for (size_t i = masked.size(); i-- > 0;) {
    if (!IsDigit(masked[i])) continue;
    if (++seen > kVisibleDigits) masked[i] = '*';
  }
  return masked;
}

std::string MaskCardNumberText(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c) && c != ' ' && c != '-') return kTraceHiddenText;
  }
  return MaskAllButLastFour(text);
}

bool PassesLuhn(std::string_view digits) {
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
  }
  return LuhnSumHolds(digits.size(), [&](size_t i) { return digits[digits.size() - 1 - i] - '0'; });
}

std::string MaskCardNumbers(std::string_view text) {
  std::string masked(text);
  std::vector<size_t> run;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool atEnd = i == text.size();
    if (!atEnd && IsDigit(text[i])) {
      run.push_back(i);
      continue;
    }
    // One space or hyphen between two digits keeps the run going: "4111 1111 1111 1111".
    const bool separator = !atEnd && (text[i] == ' ' || text[i] == '-');
    if (separator && !run.empty() && run.back() + 1 == i && i + 1 < text.size() &&
        IsDigit(text[i + 1])) {
      continue;
    }
    JudgeRun(text, masked, run);
    run.clear();
  }
  return masked;
}

}  // namespace quillet
