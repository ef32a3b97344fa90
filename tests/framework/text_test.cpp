// Tests of the 8-bit and wide text conversions: the same characters as the system's own
// conversion in the ANSI code page, whichever way a text is converted.
#include "framework/text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::wstring SystemWide(const std::string& text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size,
                                                            nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string SystemAnsi(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  std::string out(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr,
                                                          0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), static_cast<int>(out.size()),
                      nullptr, nullptr);
  return out;
}

TEST(Text, ConvertsAsTheSystemDoes) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  const std::string texts[] = {"",
                               "a",
                               "TStream=Transaction",
                               std::string("nul\0inside", 10),
                               "\x7F\x01 edge of the plain range",
                               "caf\xE9",
                               "\x80 first byte above",
                               "plain, then \xFF",
                               everyByte};
  for (const std::string& text : texts) {
    const std::wstring wide = quillet::ToWide(text);
    EXPECT_EQ(wide, SystemWide(text)) << "ToWide of \"" << text << "\"";
    EXPECT_EQ(quillet::ToAnsi(wide), SystemAnsi(wide)) << "ToAnsi of \"" << text << "\"";
  }
  const std::wstring wideOnly[] = {L"\x20AC euro", L"plain \x0100", L"\xFFFD"};
  for (const std::wstring& text : wideOnly) {
    EXPECT_EQ(quillet::ToAnsi(text), SystemAnsi(text));
  }
}

}  // namespace
