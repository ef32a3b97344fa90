// The form of the SharedPassphrase setting: what a passphrase must look like to be used at all.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet {

// SharedPassphrase is exactly this many ASCII hexadecimal characters.
inline constexpr size_t kSharedPassphraseLength = 32;

// True when text is exactly 32 characters "0"-"9", "A"-"F" or "a"-"f".
[[nodiscard]] bool IsValidSharedPassphrase(std::string_view text);

}  // namespace quillet
