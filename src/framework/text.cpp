// Conversions between the control's 8-bit text (CP_ACP) and the platform's wide strings.
#include "framework/text.h"

namespace quillet {
namespace {

// Every ANSI code page writes the characters below 0x80 as the same single bytes, so a text of
// them alone is converted without asking the system: most are (names, codes, amounts), and a
// request's walk converts every name and value it meets.
template <class Char>
bool AllBelow0x80(const Char* text, size_t length) {
  unsigned bits = 0;
  for (size_t i = 0; i < length; ++i) bits |= static_cast<unsigned>(text[i]);
  return bits < 0x80;
}

}  // namespace

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (AllBelow0x80(bytes, text.size())) return std::wstring(bytes, bytes + text.size());
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string ToAnsi(const wchar_t* text, size_t length) {
  if (!text || length == 0) return std::string();
  if (AllBelow0x80(text, length)) return std::string(text, text + length);
  const int size = static_cast<int>(length);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string ToAnsi(const std::wstring& text) { return ToAnsi(text.data(), text.size()); }

std::string BstrToAnsi(BSTR text) { return ToAnsi(text, text ? SysStringLen(text) : 0); }

}  // namespace quillet
