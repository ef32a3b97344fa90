// WipeText: empties a text that held card data or a PIN block, overwriting its bytes first.
#pragma once

#include <windows.h>

#include <string>

namespace quillet {

// The bytes are overwritten with SecureZeroMemory, which the compiler may not drop, before the
// text is emptied; its buffer stays allocated for the next use.
inline void WipeText(std::string& text) {
  if (!text.empty()) SecureZeroMemory(text.data(), text.size());
  text.clear();
}

}  // namespace quillet
