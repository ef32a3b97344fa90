// Escaping of element text, shared by every writer of XML text in the control.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

// Writes "&", "<" and ">" as entity references and every other byte unchanged. Quotes are
// left alone: the control only ever writes element text, never attribute values.
std::string EscapeXmlText(const std::string& text);
// The same, appended to out through AppendWiped: a buffer out outgrows is wiped.
void AppendEscapedXmlText(std::string& out, std::string_view text);

}  // namespace quillet
