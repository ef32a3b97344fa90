// SecretText: a text holder that wipes its bytes when it lets go of them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/wiped_text.h"

namespace quillet {

// Holds a secret (the shared passphrase) for as short a time as its owner needs it and wipes the
// bytes with WipeText on Assign, Wipe and destruction. It is neither copied nor moved,
// so no second copy of the secret is left behind in freed memory.
class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(); }

  void Assign(const char* bytes, size_t count) {
    Wipe();
    text_.reserve(count);
    text_.assign(bytes, count);
  }
  void Wipe() { WipeText(text_); }

  std::string_view View() const { return text_; }
  size_t Size() const { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace quillet
