// Thread caches: the per-thread count of holds and the releases the caches registered.
#include "framework/thread_caches.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace quillet {
namespace {

// Plain data only: a thread that ends runs no destructor of ours, and none is needed, since the
// last hold has emptied the list by then.
struct ThreadCacheState {
  int holds;
  int count;
  void (*releases[kMaxThreadCaches])();
};

thread_local ThreadCacheState tCaches = {0, 0, {}};

// Holds given back for a thread by another (a control let go on its worker): counted here and
// taken off by that thread at its next look at its caches, since only it may release them.
struct PendingRelease {
  DWORD thread;
  int holds;
};
std::mutex gPendingLock;
std::vector<PendingRelease> gPending;
std::atomic<int> gPendingThreads{0};

void GiveBackOne() {
  if (tCaches.holds == 0) return;
  if (--tCaches.holds != 0) return;
  // Newest first, the way they were built up; a release may not register again (no hold is left).
  while (tCaches.count > 0) {
    void (*release)() = tCaches.releases[--tCaches.count];
    tCaches.releases[tCaches.count] = nullptr;
    release();
  }
}

// The holds other threads gave back for this one, given back here.
void TakePending() {
  if (gPendingThreads.load() == 0) return;
  int holds = 0;
  {
    const std::lock_guard<std::mutex> lock(gPendingLock);
    const DWORD self = ::GetCurrentThreadId();
    for (size_t i = 0; i < gPending.size(); ++i) {
      if (gPending[i].thread != self) continue;
      holds = gPending[i].holds;
      gPending.erase(gPending.begin() + static_cast<std::ptrdiff_t>(i));
      --gPendingThreads;
      break;
    }
  }
  while (holds-- > 0) GiveBackOne();
}

}  // namespace

void PrepareThreadCaches() {
  TakePending();
  ++tCaches.holds;
}

void ReleaseThreadCaches() {
  TakePending();
  GiveBackOne();
}

void ReleaseThreadCachesOf(unsigned long threadId) {
  if (threadId == ::GetCurrentThreadId()) {
    ReleaseThreadCaches();
    return;
  }
  const std::lock_guard<std::mutex> lock(gPendingLock);
  for (PendingRelease& pending : gPending) {
    if (pending.thread == threadId) {
      ++pending.holds;
      return;
    }
  }
  gPending.push_back({threadId, 1});
  ++gPendingThreads;
}

bool ThreadCachesHeld() {
  TakePending();
  return tCaches.holds > 0;
}

bool KeepUntilThreadCachesRelease(void (*release)()) {
  TakePending();
  if (tCaches.holds == 0 || release == nullptr || tCaches.count == kMaxThreadCaches) return false;
  tCaches.releases[tCaches.count++] = release;
  return true;
}

}  // namespace quillet
