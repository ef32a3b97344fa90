// Tests of the thread caches' holds: when a registered cache is released, and on which thread.
#include "framework/thread_caches.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quillet {
namespace {

// What the releases below did, in order, on the thread that ran them.
thread_local std::string tReleased;
void ReleaseA() { tReleased += "A"; }
void ReleaseB() { tReleased += "B"; }

TEST(ThreadCaches, NothingIsKeptWithoutAHold) {
  tReleased.clear();
  EXPECT_FALSE(ThreadCachesHeld());
  EXPECT_FALSE(KeepUntilThreadCachesRelease(&ReleaseA));
  ReleaseThreadCaches();  // one too many gives back nothing and releases nothing
  EXPECT_FALSE(ThreadCachesHeld());
  EXPECT_EQ("", tReleased);
}

TEST(ThreadCaches, TheLastHoldReleasesEveryCacheNewestFirst) {
  tReleased.clear();
  {
    ThreadCachesHold outer;
    ASSERT_TRUE(KeepUntilThreadCachesRelease(&ReleaseA));
    {
      ThreadCachesHold inner;
      ASSERT_TRUE(KeepUntilThreadCachesRelease(&ReleaseB));
    }
    EXPECT_TRUE(ThreadCachesHeld());
    EXPECT_EQ("", tReleased) << "an inner hold let go of the thread's caches";
  }
  EXPECT_FALSE(ThreadCachesHeld());
  EXPECT_EQ("BA", tReleased);
  // Released once: a new hold starts empty.
  { ThreadCachesHold again; }
  EXPECT_EQ("BA", tReleased);
}

TEST(ThreadCaches, HoldsAndCachesBelongToTheirThread) {
  tReleased.clear();
  ThreadCachesHold mine;
  ASSERT_TRUE(KeepUntilThreadCachesRelease(&ReleaseA));
  std::string otherReleased = "-";
  bool otherHeldBefore = true;
  std::thread other([&] {
    otherHeldBefore = ThreadCachesHeld();
    {
      ThreadCachesHold theirs;
      KeepUntilThreadCachesRelease(&ReleaseB);
    }
    otherReleased = tReleased;
  });
  other.join();
  EXPECT_FALSE(otherHeldBefore);
  EXPECT_EQ("B", otherReleased);
  EXPECT_EQ("", tReleased);
  EXPECT_TRUE(ThreadCachesHeld());
}

TEST(ThreadCaches, RefusesACacheBeyondTheLimit) {
  tReleased.clear();
  {
    ThreadCachesHold hold;
    for (int i = 0; i < kMaxThreadCaches; ++i)
      ASSERT_TRUE(KeepUntilThreadCachesRelease(&ReleaseA)) << i;
    EXPECT_FALSE(KeepUntilThreadCachesRelease(&ReleaseB));
  }
  EXPECT_EQ(std::string(kMaxThreadCaches, 'A'), tReleased);
}

}  // namespace
}  // namespace quillet
