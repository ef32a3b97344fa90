// SequenceCounter: the Canadian debit sequence number, kept in 1..999.
#include "debit/sequence_counter.h"

namespace quillet {

// Steps the number around the ring 1 to 999 and converts it to and from text. Next, Previous and
// FormatSequenceNo can change the counter they work on, so a caller that must keep its own passes
// a copy.
SequenceCounter SequenceCounter::Next() {
  ++value_;
  if (value_ < kFirst || value_ > kLast) value_ = kFirst;
  return *this;
}

SequenceCounter SequenceCounter::Previous() {
  --value_;
  // The constructor accepts any value, so both bounds are tested: 1 steps to 0 and becomes 999.
  if (value_ < kFirst || value_ > kLast) value_ = kLast;
  return *this;
}

}  // namespace quillet
