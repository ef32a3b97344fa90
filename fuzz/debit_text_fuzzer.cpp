// Fuzz target: the debit texts, amounts, sequence numbers and the masked card numbers.
//
// The first byte picks the rule, the rest is its input:
//   amount   the cents of any text, when it has some, written and read back give the same
//            cents and text, and a text of digits alone is refused exactly when its number does
//            not fit 32 bits; any cents written and read back are those cents
//   sequence a counter, from any start, stays in 1..999 through any run of Next, Previous and
//            FormatSequenceNo, and its text reads back as its value
//   mask     a card number masked for the receipt or for the trace shows at most its last four
//            digits, and a Luhn-valid card number in a trace line keeps no more than four
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "core/amount_text.h"
#include "core/card_number_mask.h"
#include "core/sequence_counter.h"
#include "core/trace_mask.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t DigitCount(const std::string& text, size_t from, size_t count) {
  size_t digits = 0;
  for (size_t i = from; i < from + count && i < text.size(); ++i) digits += IsDigit(text[i]);
  return digits;
}

// -?digits.dd, as ToAmountText writes every amount.
bool IsAmountForm(const std::string& text) {
  size_t at = text.empty() || text[0] != '-' ? 0 : 1;
  const size_t point = text.find('.');
  if (point == std::string::npos || point == at || text.size() != point + 3) return false;
  for (; at < text.size(); ++at) {
    if (at != point && !IsDigit(text[at])) return false;
  }
  return true;
}

void CheckAmount(FuzzedDataProvider& input) {
  const std::int32_t cents = input.ConsumeIntegral<std::int32_t>();
  const std::string written = quillet::ToAmountText(cents);
  Require(IsAmountForm(written));
  Require(quillet::ToCents(written) == cents);

  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<std::int32_t> read = quillet::ToCents(text);
  const std::optional<std::string> normal = quillet::NormaliseAmount(text);
  Require(read.has_value() == normal.has_value());
  if (read) {
    Require(*normal == quillet::ToAmountText(*read));
    Require(quillet::ToCents(*normal) == read);
    Require(quillet::NormaliseAmount(*normal) == normal);
  }

  // Digits alone are a number of cents: refused exactly when that number does not fit.
  bool digitsOnly = !text.empty();
  std::uint64_t value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (!IsDigit(c)) {
      digitsOnly = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      tooLarge = true;
      value = 0;  // stays refused; keeps the product from wrapping
    }
  }
  if (digitsOnly) {
    Require(read.has_value() == !tooLarge);
    if (read) Require(*read == static_cast<std::int32_t>(value));
  }
}

bool InRange(const quillet::SequenceCounter& counter) {
  return counter.Value() >= quillet::SequenceCounter::kFirst &&
         counter.Value() <= quillet::SequenceCounter::kLast;
}

void CheckSequence(FuzzedDataProvider& input) {
  quillet::SequenceCounter counter(input.ConsumeIntegral<int>());
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        Require(InRange(counter.Next()) && InRange(counter));
        break;
      case 1:
        Require(InRange(counter.Previous()) && InRange(counter));
        break;
      case 2: {
        const std::string text = quillet::FormatSequenceNo(counter);
        Require(InRange(counter));
        Require(text.size() == 10 && text.compare(0, 6, "001001") == 0 && text[9] == '0');
        Require(quillet::ReadSequenceNo(text).Value() == counter.Value());
        break;
      }
      default: {
        const std::string text = input.ConsumeRandomLengthString(16);
        Require(InRange(quillet::ReadSequenceNo(text)));
        break;
      }
    }
  }
}

void CheckMasks(FuzzedDataProvider& input) {
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string receipt = quillet::MaskCardNumber(text);
  Require(receipt.size() == text.size());
  const size_t shown = text.size() < 4 ? text.size() : 4;
  Require(receipt.compare(text.size() - shown, shown, text, text.size() - shown, shown) == 0);
  for (size_t i = 0; i + shown < text.size(); ++i) Require(receipt[i] == '*');
  Require(text.size() <= 4 || DigitCount(receipt, 0, receipt.size()) <= 4);

  const std::string lastFour = quillet::MaskAllButLastFour(text);
  Require(lastFour.size() == text.size() && DigitCount(lastFour, 0, lastFour.size()) <= 4);

  // The trace's backstop only ever writes '*' in place of a character: a card's digits, and the
  // rest of a track behind it, never its "=", "^" or "?".
  const std::string traced = quillet::MaskCardNumbers(text);
  Require(traced.size() == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    Require(traced[i] == text[i] ||
            (traced[i] == '*' && text[i] != '=' && text[i] != '^' && text[i] != '?'));
  }
  // Without separators, every window of 13 to 19 digits that passes the check, alone or inside
  // a longer run, keeps at most four of its digits.
  if (text.find_first_of(" -") != std::string::npos) return;
  for (size_t from = 0; from < text.size(); ++from) {
    for (size_t count = 13; count <= 19 && from + count <= text.size(); ++count) {
      const std::string digits = text.substr(from, count);
      if (digits.find_first_not_of("0123456789") != std::string::npos) break;
      if (!quillet::PassesLuhn(digits)) continue;
      Require(DigitCount(traced, from, count) <= 4);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Trace lines and amount texts are short; longer inputs only slow the search down.
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      CheckAmount(input);
      break;
    case 1:
      CheckSequence(input);
      break;
    default:
      CheckMasks(input);
      break;
  }
  return 0;
}
