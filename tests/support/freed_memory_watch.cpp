// FreedMemoryWatch: the program's operator delete, which searches a freed block for the marker.
#include "tests/support/freed_memory_watch.h"

#include <windows.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quillet::testing {
namespace {

constexpr size_t kMaxMarker = 256;
char gMarker[kMaxMarker];
std::atomic<size_t> gMarkerSize{0};  // 0: no watch
std::atomic<int> gHits{0};
std::atomic<DWORD> gThread{0};  // 0: every thread

bool Holds(const unsigned char* block, size_t size, size_t markerSize) {
  if (size < markerSize) return false;
  for (size_t i = 0; i + markerSize <= size; ++i) {
    if (block[i] == static_cast<unsigned char>(gMarker[0]) &&
        std::memcmp(block + i, gMarker, markerSize) == 0) {
      return true;
    }
  }
  return false;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  const size_t markerSize = gMarkerSize.load();
  const DWORD thread = gThread.load();
  if (markerSize != 0 && (thread == 0 || thread == GetCurrentThreadId()) && Holds(static_cast<const unsigned char*>(block), _msize(block), markerSize)) {
    ++gHits;
  }
  std::free(block);
}

}  // namespace

FreedMemoryWatch::FreedMemoryWatch(const std::string& marker, bool thisThreadOnly) {
  const size_t size = marker.size() < kMaxMarker ? marker.size() : kMaxMarker;
  std::memcpy(gMarker, marker.data(), size);
  gHits = 0;
  gThread = thisThreadOnly ? GetCurrentThreadId() : 0;
  gMarkerSize = size;
}

FreedMemoryWatch::~FreedMemoryWatch() { gMarkerSize = 0; }

int FreedMemoryWatch::Hits() const { return gHits.load(); }

}  // namespace quillet::testing

// The program's own: the default operator new takes its blocks from malloc, so they go back to
// free after the search.
void operator delete(void* block) noexcept { quillet::testing::Release(block); }
void operator delete[](void* block) noexcept { quillet::testing::Release(block); }
void operator delete(void* block, size_t) noexcept { quillet::testing::Release(block); }
void operator delete[](void* block, size_t) noexcept { quillet::testing::Release(block); }
