// Conversions between the control's 8-bit text (CP_ACP) and the platform's wide strings.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace quillet {

// Wide form of 8-bit text in the ANSI code page. Embedded NULs are kept.
std::wstring ToWide(const std::string& text);

// 8-bit form (ANSI code page) of wide text; characters with no 8-bit form become '?'.
std::string ToAnsi(const wchar_t* text, size_t length);
std::string ToAnsi(const std::wstring& text);
// A BSTR may be null, which means empty.
std::string BstrToAnsi(BSTR text);

}  // namespace quillet
