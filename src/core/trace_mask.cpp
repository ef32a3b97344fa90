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

// Masks the digits at positions[first .. first+count) of text, all but the last four.
void MaskRun(std::string& text, const std::vector<size_t>& positions, size_t first,
             size_t count) {
  for (size_t i = first; i + kVisibleDigits < first + count; ++i) text[positions[i]] = '*';
}

bool WindowPassesLuhn(const std::string& text, const std::vector<size_t>& positions,
                      size_t first, size_t count) {
  std::string digits;
  for (size_t i = first; i < first + count; ++i) digits += text[positions[i]];
  return PassesLuhn(digits);
}

// One run of digits (positions in text): masked when it is a card number, or, when longer than
// one could be, wherever a window of it is.
void JudgeRun(const std::string& original, std::string& text, const std::vector<size_t>& run) {
  const size_t n = run.size();
  if (n < kShortestCard) return;
  if (n <= kLongestCard) {
    if (WindowPassesLuhn(original, run, 0, n)) MaskRun(text, run, 0, n);
    return;
  }
  for (size_t first = 0; first + kShortestCard <= n; ++first) {
    for (size_t count = kShortestCard; count <= kLongestCard && first + count <= n; ++count) {
      if (WindowPassesLuhn(original, run, first, count)) MaskRun(text, run, first, count);
    }
  }
}

}  // namespace

TraceMasking ClassifyTraceElement(std::string_view name) {
  const std::string lower = Lower(name.substr(name.find(':') == std::string_view::npos
                                                  ? 0
                                                  : name.find(':') + 1));
  if (Has(lower, "track") || Has(lower, "pinblock") || Has(lower, "password") ||
      Has(lower, "passphrase") || Has(lower, "secret") || lower.rfind("mac", 0) == 0 ||
      EndsWith(lower, "key") || Has(lower, "cvv") || Has(lower, "cvc")) {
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

bool PassesLuhn(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool doubled = false;
  for (size_t i = digits.size(); i-- > 0;) {
    if (!IsDigit(digits[i])) return false;
    int d = digits[i] - '0';
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

std::string MaskCardNumbers(std::string_view text) {
  const std::string original(text);
  std::string masked(text);
  std::vector<size_t> run;
  for (size_t i = 0; i <= original.size(); ++i) {
    const bool atEnd = i == original.size();
    if (!atEnd && IsDigit(original[i])) {
      run.push_back(i);
      continue;
    }
    // One space or hyphen between two digits keeps the run going: "4111 1111 1111 1111".
    const bool separator = !atEnd && (original[i] == ' ' || original[i] == '-');
    if (separator && !run.empty() && run.back() + 1 == i && i + 1 < original.size() &&
        IsDigit(original[i + 1])) {
      continue;
    }
    JudgeRun(original, masked, run);
    run.clear();
  }
  return masked;
}

}  // namespace quillet
