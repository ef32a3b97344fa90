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

void* Take(size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) std::memset(block, 0, _msize(block));
  return block;
}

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

// The program's own. A block is handed out zeroed whole (as large as malloc made it, which the
// search reads), so what its earlier holders left in it — an unwiped free on a thread the watch
// ignores, or before the watch began — is never counted against the one who holds it now.
void* operator new(size_t size) {
  void* block = quillet::testing::Take(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return quillet::testing::Take(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return quillet::testing::Take(size);
}
// They go back to free after the search.
void operator delete(void* block) noexcept { quillet::testing::Release(block); }
void operator delete[](void* block) noexcept { quillet::testing::Release(block); }
void operator delete(void* block, size_t) noexcept { quillet::testing::Release(block); }
void operator delete[](void* block, size_t) noexcept { quillet::testing::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  quillet::testing::Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  quillet::testing::Release(block);
}
