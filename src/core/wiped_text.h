// WipeText, WipedOnExit and AppendWiped: texts of card data, PIN blocks, keys or passwords (and
// buffers of their bytes), wiped before freeing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// Zeroes count bytes at data. The stores go through a volatile pointer, so the compiler may not
// drop them as dead even when the memory is freed right after. Every wipe of the system's comes
// here: the texts below, the BSTRs (framework/scoped_com.h), plain buffers.
inline void WipeBytes(void* data, size_t count) {
  volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < count; ++i) byte[i] = 0;
}

// The whole buffer is wiped before the text is emptied: not only what it holds now, but what a
// longer text held there before it. The buffer stays allocated for the next use.
template <class Text>
inline void WipeText(Text& text) {
  if (text.capacity() == 0) return;
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size() * sizeof(text[0]));
  text.clear();
}

// Wipes a text or a byte buffer (a std::string, a std::vector<BYTE>) with WipeText when its
// scope ends, on every path.
template <class Text>
class WipedOnExit {
 public:
  explicit WipedOnExit(Text& text) : text_(text) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { WipeText(text_); }

 private:
  Text& text_;
};

// Appends one byte. A text that grows by itself moves its bytes to a larger buffer and frees the
// old one as it is, card data and all; here, when the text is full, its bytes move to a buffer
// twice the size and the old one is wiped before it is freed.
template <class Text>
inline void AppendWiped(Text& text, char byte) {
  if (text.size() == text.capacity()) {
    Text larger(text.get_allocator());
    larger.reserve(text.capacity() * 2 + 1);
    larger.assign(text.data(), text.size());
    WipeText(text);
    // The wiped buffer goes with larger at the end of this block.
    text.swap(larger);
  }
  text.push_back(byte);
}

// Makes room for more bytes after the text the same way: a text too small for them moves to a
// buffer at least twice its size and the old buffer is wiped before it is freed. Appending up to
// more bytes then leaves no copy behind.
template <class Text>
inline void ReserveWiped(Text& text, size_t more) {
  if (text.size() + more > text.capacity()) {
    Text larger(text.get_allocator());
    larger.reserve(std::max(text.capacity() * 2, text.size() + more) + 1);
    larger.assign(text.data(), text.size());
    WipeText(text);
    text.swap(larger);
  }
}

// Appends piece the same way.
template <class Text>
inline void AppendWiped(Text& text, std::string_view piece) {
  ReserveWiped(text, piece.size());
  text.append(piece.data(), piece.size());
}

}  // namespace quillet
