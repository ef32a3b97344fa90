// The system's text for a Win32 error, as QuilletConfig's messages show it.
#pragma once

#include <windows.h>

#include <string>

namespace quillet::config {

// "Access is denied. (5)": the system's words and the number, for a message a support call reads
// out.
std::string SystemMessage(DWORD error);

}  // namespace quillet::config
