// QuitWatch and TakeQueuedQuits: the host's quit message as the thread's queue gives it out.
#pragma once

#include <windows.h>

#include <vector>

namespace quillet::testing {

// Counts the quit messages (WM_QUIT) taken from this thread's queue while it lives, through a
// hook on the thread's message retrieval. A wait that posts the quit straight back takes it again
// on every pass, so the count is the number of passes it spun. One at a time.
class QuitWatch {
 public:
  QuitWatch();
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;
  ~QuitWatch();

  bool hooked() const { return hook_ != nullptr; }
  int taken() const { return taken_; }

 private:
  static LRESULT CALLBACK Retrieved(int code, WPARAM removed, LPARAM message);
  static inline int taken_ = 0;
  HHOOK hook_ = nullptr;
};

// Takes every quit message queued for this thread (at most a few) and returns their exit codes
// in order: what the host's own loop would find.
std::vector<WPARAM> TakeQueuedQuits();

}  // namespace quillet::testing
