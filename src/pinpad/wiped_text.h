// WipeText and AppendWiped: texts that hold card data or a PIN block, wiped before their memory goes.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The bytes are overwritten with SecureZeroMemory, which the compiler may not drop, before the
// text is emptied; its buffer stays allocated for the next use.
template <class Text>
inline void WipeText(Text& text) {
  if (!text.empty()) SecureZeroMemory(text.data(), text.size());
  text.clear();
}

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

}  // namespace quillet
