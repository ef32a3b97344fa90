// FreedMemoryWatch: counts the blocks given back to the C++ heap that still hold a marker text.
#pragma once

#include <cstddef>
#include <string>

namespace quillet::testing {

// While one of these lives, every block freed through the program's operator delete (on any
// thread) is searched for the marker before it goes; Hits counts those that held it. What the
// code under test leaves unwiped in freed memory is found this way: a card number, a key. Memory
// that the platform frees itself (a BSTR, the XML parser's) is not seen. One at a time; a test
// must keep its own copies of the marker alive, or wiped, until the watch is gone.
class FreedMemoryWatch {
 public:
  // With thisThreadOnly, only the blocks freed on the thread that made the watch count: a
  // simulated server on a thread of its own may keep what it was sent as it likes.
  explicit FreedMemoryWatch(const std::string& marker, bool thisThreadOnly = false);
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;
  ~FreedMemoryWatch();

  int Hits() const;
};

// The program's operator new: a block from malloc, zeroed whole.
void* Take(size_t size) noexcept;

}  // namespace quillet::testing
