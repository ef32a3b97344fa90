// SequenceCounter: the Canadian debit sequence number, kept in 1..999, and its text form.
#include "core/sequence_counter.h"

#include <cstddef>
#include <cstdio>

#include "core/amount_text.h"

namespace quillet {
namespace {

constexpr char kSequencePrefix[] = "001001";
constexpr size_t kSequenceLength = 10;

}  // namespace

// Compared before the step, not after it: a counter made with a value at the end of int's range
// must wrap like any other out-of-range value, not overflow.
SequenceCounter SequenceCounter::Next() {
  value_ = value_ >= kFirst && value_ < kLast ? value_ + 1 : kFirst;
  return *this;
}

SequenceCounter SequenceCounter::Previous() {
  value_ = value_ > kFirst && value_ <= kLast ? value_ - 1 : kLast;
  return *this;
}

std::string FormatSequenceNo(SequenceCounter& counter) {
  const int value = counter.Value();
  if (value < SequenceCounter::kFirst || value > SequenceCounter::kLast) {
    counter = SequenceCounter(SequenceCounter::kFirst);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d0", kSequencePrefix, counter.Value());
  return text;
}

bool IsSequenceNoText(const std::string& text) {
  return text.size() == kSequenceLength && text.starts_with(kSequencePrefix) && text.back() == '0';
}

SequenceCounter ReadSequenceNo(const std::string& text) {
  constexpr size_t kNumberAt = 6;
  constexpr size_t kNumberLength = 3;
  if (text.size() <= kNumberAt) return SequenceCounter(SequenceCounter::kFirst);
  const int value = LeadingInteger(text.substr(kNumberAt, kNumberLength)).value_or(0);
  if (value < SequenceCounter::kFirst || value > SequenceCounter::kLast) {
    return SequenceCounter(SequenceCounter::kFirst);
  }
  return SequenceCounter(value);
}

}  // namespace quillet
