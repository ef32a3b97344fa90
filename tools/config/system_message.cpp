// The system's text for a Win32 error.
#include "system_message.h"

namespace quillet::config {

std::string SystemMessage(DWORD error) {
  char text[512] = {};
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, a text holding %1 would make the call look for
  // arguments that are not passed here.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  // No text for the code still leaves its number: "system error (N)".
  std::string message = n > 0 ? text : "system error";
  return message + " (" + std::to_string(error) + ")";
}

}  // namespace quillet::config
