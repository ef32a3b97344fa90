// The form of the SharedPassphrase setting.
#include "core/shared_passphrase.h"

#include <algorithm>

#include "core/hex_text.h"

namespace quillet {

bool IsValidSharedPassphrase(std::string_view text) {
  return text.size() == kSharedPassphraseLength &&
         std::all_of(text.begin(), text.end(), IsHexDigit);
}

}  // namespace quillet
