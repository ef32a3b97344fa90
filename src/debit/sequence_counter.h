// SequenceCounter: the Canadian debit sequence number, kept in 1..999.
#pragma once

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

}  // namespace quillet
