// SerialPair: a null-modem pair of COM ports in the test's Wine prefix, for one test.
#pragma once

#include <string>

namespace quillet::testing {

// Starts the pair helper (tools/pinpad/pty_pair.sh, a Linux program that Wine runs as it is) with
// a state directory of its own and waits until it names the two ports: the host's end, which the
// code under test opens, and the pad's end, for the simulated pad. The destructor asks the
// helper to remove the pair, waits until it has and removes the state directory. A pair that a
// crashed test leaves behind removes itself, directory and all, after two minutes; its port
// numbers are not reused before.
class SerialPair {
 public:
  // The helper claims the first two free numbers from firstPort on.
  explicit SerialPair(int firstPort);
  SerialPair(const SerialPair&) = delete;
  SerialPair& operator=(const SerialPair&) = delete;
  ~SerialPair();

  bool ok() const { return hostPort_ != 0; }
  // Why the pair is not there.
  const std::string& error() const { return error_; }
  int hostPort() const { return hostPort_; }
  int padPort() const { return padPort_; }
  // The helper's state directory (Windows form), made new for this pair.
  const std::string& stateDir() const { return stateDir_; }

 private:
  std::string stateDir_;  // Windows form (Z:...) of the helper's state directory
  int hostPort_ = 0;
  int padPort_ = 0;
  std::string error_;
};

}  // namespace quillet::testing
