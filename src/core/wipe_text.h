// WipeText and AppendWiped: texts of card data, PIN blocks and keys wiped before freeing, with
// nothing but the standard library.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// The whole buffer is overwritten with zeros, through a volatile pointer so that the compiler may
// not drop the stores, before the text is emptied: not only what it holds now, but what a longer
// text held there before it. The buffer stays allocated for the next use.
void WipeText(std::string& text);

// Appends one byte, or piece. A text that grows by itself moves its bytes to a larger buffer and
// frees the old one as it is, card data and all; here a text too small for what comes moves to a
// buffer at least twice its size, and the old buffer is wiped before it is freed.
void AppendWiped(std::string& text, char byte);
void AppendWiped(std::string& text, std::string_view piece);

}  // namespace quillet
