// WipeText and AppendWiped: texts of card data, PIN blocks and keys wiped before freeing.
#include "core/wipe_text.h"

#include <algorithm>
#include <cstddef>

namespace quillet {
namespace {

// Makes room for extra more bytes without freeing an unwiped buffer.
void ReserveWiped(std::string& text, size_t extra) {
  if (text.size() + extra <= text.capacity()) return;
  std::string larger;
  larger.reserve(std::max(text.capacity() * 2, text.size() + extra) + 1);
  larger.assign(text.data(), text.size());
  WipeText(text);
  // The wiped buffer goes with larger at the end of this function.
  text.swap(larger);
}

}  // namespace

void WipeText(std::string& text) {
  if (text.capacity() == 0) return;
  text.resize(text.capacity());
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

void AppendWiped(std::string& text, char byte) {
  ReserveWiped(text, 1);
  text.push_back(byte);
}

void AppendWiped(std::string& text, std::string_view piece) {
  ReserveWiped(text, piece.size());
  text.append(piece.data(), piece.size());
}

}  // namespace quillet
