// ReadPassphraseLine: SharedPassphrase (or another secret) typed or piped into a deployment tool's
// standard input.
#pragma once

#include <cstddef>

#include "security/secret_text.h"

namespace quillet {

// Far longer than a valid line; a longer one is refused as a whole.
inline constexpr size_t kMaxPassphraseLine = 256;

// Reads the first line of standard input (without its CR LF or LF) straight from the handle, so
// no runtime buffer keeps a copy. On a console it prompts on standard error and the typing is
// not echoed. False, with line left as it was, when the line is longer than kMaxPassphraseLine.
// Whether the line is a valid passphrase is the caller's to check.
bool ReadPassphraseLine(SecretText& line);

// The same for another secret (a server password), with its own prompt ("Password: ").
bool ReadSecretLine(const char* prompt, SecretText& line);

}  // namespace quillet
