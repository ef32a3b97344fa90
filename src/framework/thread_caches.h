// Thread caches: what a thread keeps from one request to the next, and when it lets go of it.
#pragma once

namespace quillet {

// Some objects cost more to make than the work they do in a request (the DOM's class factory,
// the CryptoAPI provider and the passphrase key) and do not change between requests. A thread
// keeps them while it holds its caches, and only then; without a hold every request makes its
// own, as before.
//
// The rule that keeps a cached COM object from outliving the thread's COM: a hold is taken only
// where COM is known to stay initialised for as long as it is kept, and the last hold given back
// releases everything the thread cached.
//   - A worker takes its hold after its CoInitialize and gives it back before its CoUninitialize.
//   - The control's thread belongs to the host: each control takes a hold when it is created and
//     gives it back when it is destroyed, so the caches go with the last control of the thread.
//     A host must release its controls before it ends COM on their thread (every COM object asks
//     that), and then the caches are gone before its CoUninitialize too. Thread exit is too late
//     to release COM objects, so nothing is left to it.
// Holds nest and are counted per thread; give back each one on the thread that took it, or,
// where that cannot be (a control let go on its worker while its own thread lives on), through
// ReleaseThreadCachesOf: the hold is then given back by that thread itself at its next look at
// its caches (any call below), since only it may release what it cached.
void PrepareThreadCaches();
void ReleaseThreadCaches();
void ReleaseThreadCachesOf(unsigned long threadId);
// Whether this thread holds its caches now (a cache is filled only then).
bool ThreadCachesHeld();

// For a cache: release runs on this thread when its last hold is given back, before
// ReleaseThreadCaches returns. False, with nothing registered, when the thread holds no caches
// (the caller then keeps nothing). A cache registers once each time it fills; at most
// kMaxThreadCaches caches register per thread, and a further one is refused the same way.
bool KeepUntilThreadCachesRelease(void (*release)());
inline constexpr int kMaxThreadCaches = 8;

// A hold for one scope.
class ThreadCachesHold {
 public:
  ThreadCachesHold() { PrepareThreadCaches(); }
  ThreadCachesHold(const ThreadCachesHold&) = delete;
  ThreadCachesHold& operator=(const ThreadCachesHold&) = delete;
  ~ThreadCachesHold() { ReleaseThreadCaches(); }
};

}  // namespace quillet
