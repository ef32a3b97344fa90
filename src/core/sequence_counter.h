// SequenceCounter: the Canadian debit sequence number, kept in 1..999, and its text form.
#pragma once

#include <string>

namespace quillet {

// A value that wraps: Next after 999 is 1, Previous before 1 is 999. Both change the counter
// and return a copy of it as it now is.
class SequenceCounter {
 public:
  static constexpr int kFirst = 1;
  static constexpr int kLast = 999;

  explicit SequenceCounter(int value = kFirst) : value_(value) {}

  SequenceCounter Next();
  SequenceCounter Previous();
  int Value() const { return value_; }

 private:
  int value_;
};

// The ten characters that requests and replies carry: "001001", the value in three digits, "0";
// 7 gives "0010010070". A counter outside 1..999 is set to 1 first, so the text always has
// that form.
std::string FormatSequenceNo(SequenceCounter& counter);

// Whether a request's text has that form: ten characters, "001001" first and "0" last. The
// three between are not looked at; ReadSequenceNo makes a number of whatever they are.
bool IsSequenceNoText(const std::string& text);

// The number a sequence number text carries: the leading integer of its characters 7 to 9.
// Anything that is not a number in 1..999 there, a text too short included, gives 1.
SequenceCounter ReadSequenceNo(const std::string& text);

}  // namespace quillet
