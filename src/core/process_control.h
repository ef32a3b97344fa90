// ProcessControl: the short a POS passes with each call, and the rules that read it.
#pragma once

namespace quillet {

// A small value over the host's short; it converts from one, so every layer can take the
// host's value as it came. Transactions and the server tools read it by different rules: a
// transaction shows the processing dialog only for 0, a tool shows its dialog for all but 1.
class ProcessControl {
 public:
  constexpr ProcessControl(short value) : value_(value) {}  // NOLINT: the host's own value

  // A transaction shows the processing dialog only for 0; the other values still pump.
  constexpr bool ShowsDialog() const { return value_ == 0; }
  // 2 runs the transaction on a worker thread and answers through the event.
  constexpr bool IsThreaded() const { return value_ == 2; }
  // The server tools show their dialog for every value but 1.
  constexpr bool ToolShowsDialog() const { return value_ != 1; }
  constexpr short Value() const { return value_; }

 private:
  short value_;
};

}  // namespace quillet
