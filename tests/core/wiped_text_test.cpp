// Tests of WipeText and AppendWiped: a text of card data leaves nothing of it in freed memory.
#include "core/wiped_text.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Hands out zeroed memory and counts the blocks that still hold a byte other than 0 when they
// are given back.
template <class T>
struct CheckingAllocator {
  using value_type = T;
  static inline int unwipedFrees = 0;

  CheckingAllocator() = default;
  template <class U>
  CheckingAllocator(const CheckingAllocator<U>&) {}

  T* allocate(size_t n) {
    T* block = std::allocator<T>().allocate(n);
    std::memset(block, 0, n * sizeof(T));
    return block;
  }
  void deallocate(T* block, size_t n) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
    for (size_t i = 0; i < n * sizeof(T); ++i) {
      if (bytes[i] != 0) {
        ++unwipedFrees;
        break;
      }
    }
    std::allocator<T>().deallocate(block, n);
  }
  friend bool operator==(const CheckingAllocator&, const CheckingAllocator&) { return true; }
};

using CheckedText = std::basic_string<char, std::char_traits<char>, CheckingAllocator<char>>;

char TrackByte(size_t i) { return static_cast<char>('0' + i % 10); }

TEST(WipedText, AGrowingTextLeavesNoCopyInFreedMemory) {
  CheckingAllocator<char>::unwipedFrees = 0;
  {
    CheckedText text;
    text.reserve(1024);
    for (size_t i = 0; i < 5000; ++i) AppendWiped(text, TrackByte(i));
    ASSERT_EQ(text.size(), 5000u);
    for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(text[i], TrackByte(i)) << "at " << i;
    EXPECT_EQ(CheckingAllocator<char>::unwipedFrees, 0) << "a buffer it grew out of was not wiped";
    WipeText(text);
    EXPECT_TRUE(text.empty());
  }
  EXPECT_EQ(CheckingAllocator<char>::unwipedFrees, 0) << "its last buffer was not wiped";
}

TEST(WipedText, AppendingPiecesLeavesNoCopyInFreedMemory) {
  CheckingAllocator<char>::unwipedFrees = 0;
  {
    CheckedText text;
    CheckedText expected;
    expected.reserve(16384);  // never grows, so only text can leave a copy
    for (size_t i = 0; i < 300; ++i) {
      const std::string piece = "Track2=" + std::string(i % 40, TrackByte(i)) + "\x1C";
      AppendWiped(text, piece);
      expected += piece;
    }
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(CheckingAllocator<char>::unwipedFrees, 0) << "a buffer it grew out of was not wiped";
    WipeText(text);
    WipeText(expected);
  }
}

TEST(WipedText, APlainTextGrowingByItselfWouldLeaveCopies) {
  // Why AppendWiped exists, and proof that the check above sees an unwiped buffer.
  CheckingAllocator<char>::unwipedFrees = 0;
  {
    CheckedText text;
    text.reserve(1024);
    for (size_t i = 0; i < 5000; ++i) text.push_back(TrackByte(i));
    WipeText(text);
  }
  EXPECT_GT(CheckingAllocator<char>::unwipedFrees, 0);
}

// The whole buffer goes to zeros, past what the text holds now, and stays for the next use.
TEST(WipeText, ZeroesTheWholeBufferAndKeepsIt) {
  std::string text(40, 'x');
  text.resize(3);  // what a longer text left behind is wiped too
  const char* buffer = text.data();
  const size_t capacity = text.capacity();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), buffer) << "the buffer stays allocated";
  EXPECT_EQ(text.capacity(), capacity);
  for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
}

}  // namespace
}  // namespace quillet
