// Thread caches: the per-thread count of holds and the releases the caches registered.
#include "framework/thread_caches.h"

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

}  // namespace

void PrepareThreadCaches() { ++tCaches.holds; }

void ReleaseThreadCaches() {
  if (tCaches.holds == 0) return;
  if (--tCaches.holds != 0) return;
  // Newest first, the way they were built up; a release may not register again (no hold is left).
  while (tCaches.count > 0) {
    void (*release)() = tCaches.releases[--tCaches.count];
    tCaches.releases[tCaches.count] = nullptr;
    release();
  }
}

bool ThreadCachesHeld() { return tCaches.holds > 0; }

bool KeepUntilThreadCachesRelease(void (*release)()) {
  if (tCaches.holds == 0 || release == nullptr || tCaches.count == kMaxThreadCaches) return false;
  tCaches.releases[tCaches.count++] = release;
  return true;
}

}  // namespace quillet
