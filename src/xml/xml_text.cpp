// Escaping of element text, shared by every writer of XML text in the control.
#include "xml/xml_text.h"

#include "core/wiped_text.h"

namespace quillet {

std::string EscapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedXmlText(out, text);
  return out;
}

void AppendEscapedXmlText(std::string& out, std::string_view text) {
  // A text may be a card's track or a key: a buffer it outgrows is wiped before it goes.
  for (char c : text) {
    switch (c) {
      case '&': AppendWiped(out, "&amp;"); break;
      case '<': AppendWiped(out, "&lt;"); break;
      case '>': AppendWiped(out, "&gt;"); break;
      default: AppendWiped(out, c); break;
    }
  }
}

}  // namespace quillet
