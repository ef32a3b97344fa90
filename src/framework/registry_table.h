// Registry entries written and removed from tables, with %NAME% placeholders filled in.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace quillet {

// One row of a registration table. The key is relative to the root (HKEY_CLASSES_ROOT for
// the module); a null name is the key's default value; a null value creates the key alone.
// Tables and values are wide text: the module's path, and the names in its resources, may hold
// characters that the ANSI code page cannot write.
struct RegistryEntry {
  const wchar_t* key;
  const wchar_t* name;
  const wchar_t* value;
};

// A placeholder and its text: {L"CLSID", L"{...}"} replaces every %CLSID%.
struct RegistryVariable {
  const wchar_t* name;
  std::wstring value;
};
using RegistryVariables = std::vector<RegistryVariable>;

namespace registry_detail {

constexpr size_t DecimalDigits(unsigned long n) {
  size_t count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

template <unsigned long... numbers>
constexpr auto DecimalText() {
  // The digits, a dot between two numbers, and the terminating NUL.
  std::array<wchar_t, (DecimalDigits(numbers) + ...) + sizeof...(numbers)> text{};
  size_t end = 0;
  for (unsigned long n : {numbers...}) {
    if (end != 0) text[end++] = L'.';
    const size_t digits = DecimalDigits(n);
    for (size_t i = digits; i > 0; --i, n /= 10) text[end + i - 1] = L'0' + n % 10;
    end += digits;
  }
  return text;
}

}  // namespace registry_detail

// Numbers in decimal, joined by dots: kDecimalText<kMiscStatus> is "131473", kDecimalText<3, 0>
// is "3.0". The compiler makes the text, so a constant table shows a constant's value without
// writing it a second time.
template <unsigned long... numbers>
inline constexpr auto kDecimalText = registry_detail::DecimalText<numbers...>();

// The text with every %NAME% of the variables replaced; unknown names stay as they are.
std::wstring ExpandRegistryText(const wchar_t* text, const RegistryVariables& variables);

// Writes every row as REG_SZ (creating keys on the way). Stops at the first failure and
// returns its Win32 error; ERROR_SUCCESS when all rows are written.
LONG WriteRegistryEntries(HKEY root, const RegistryEntry* entries, size_t count,
                          const RegistryVariables& variables);

// Removes each key with everything below it. A key that is already gone is not an error.
LONG DeleteRegistryTrees(HKEY root, const wchar_t* const* keys, size_t count,
                         const RegistryVariables& variables);

}  // namespace quillet
