// Tests of the wiping of secret texts: the whole buffer zeroed, and appends that keep every byte.
#include "core/wipe_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillet {
namespace {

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

TEST(AppendWiped, KeepsEveryByteAndAtLeastDoublesAFullBuffer) {
  std::string text;
  std::string want;
  for (int i = 0; i < 100; ++i) {
    const size_t before = text.capacity();
    const bool full = text.size() == before;
    AppendWiped(text, static_cast<char>('a' + i % 26));
    want.push_back(static_cast<char>('a' + i % 26));
    if (full) {
      EXPECT_GE(text.capacity(), 2 * before) << "after " << i << " bytes";
    }
    if (i % 7 == 0) {
      AppendWiped(text, std::string_view("0123456789012345678901234"));
      want += "0123456789012345678901234";
    }
  }
  EXPECT_EQ(text, want);
}

}  // namespace
}  // namespace quillet
