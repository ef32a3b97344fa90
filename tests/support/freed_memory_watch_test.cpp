// The freed-memory watch itself: what it counts must be what the code under test left behind.
#include "tests/support/freed_memory_watch.h"

#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace quillet {
namespace {

constexpr char kTrack[] = "4506123456789012=2512";
constexpr size_t kBlock = 200;

// A block of kBlock bytes holding the track, given back unwiped: what a simulated server's thread
// does with what it was sent, or a test with the temporaries that built its request.
// The block passes through a volatile pointer, so the compiler cannot drop it as unused.
char* volatile gBlock = nullptr;
void FreeBlockHoldingTheTrack() {
  gBlock = new char[kBlock];
  std::memset(gBlock, 'x', kBlock);
  std::memcpy(gBlock + 100, kTrack, sizeof kTrack - 1);
  delete[] gBlock;
  gBlock = nullptr;
}

DWORD WINAPI FreeBlockHoldingTheTrackThread(void*) {
  FreeBlockHoldingTheTrack();
  return 0;
}

// A block that never held the track is no hit, whoever held its memory before: a buffer of the
// watched thread that takes a block freed unwiped before the watch, or on a thread the watch
// leaves out (the simulated server's), and writes less than its room (a reply text, say).
TEST(FreedMemoryWatch, CountsOnlyWhatTheBlockItselfHeld) {
  const struct {
    const char* name;
    bool otherThread;
  } cases[] = {
      {"FreedBeforeTheWatch", false},
      {"FreedOnAThreadTheWatchLeavesOut", true},
  };
  const std::string marker(kTrack);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.otherThread) FreeBlockHoldingTheTrack();
    int hits = 0;
    {
      testing::FreedMemoryWatch watch(marker, true);
      if (c.otherThread) {
        HANDLE thread = CreateThread(nullptr, 0, &FreeBlockHoldingTheTrackThread, nullptr, 0,
                                     nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      }
      {
        std::string reply;
        reply.reserve(kBlock - 1);
        reply.assign("<CmdStatus>Approved</CmdStatus>");
      }
      hits = watch.Hits();
    }
    EXPECT_EQ(hits, 0) << "a block that never held the track counted";
  }
}

// What a block held itself still counts.
TEST(FreedMemoryWatch, CountsABlockFreedWithTheTrack) {
  const std::string marker(kTrack);
  int hits = 0;
  {
    testing::FreedMemoryWatch watch(marker, true);
    FreeBlockHoldingTheTrack();
    hits = watch.Hits();
  }
  EXPECT_EQ(hits, 1);
}

}  // namespace
}  // namespace quillet
