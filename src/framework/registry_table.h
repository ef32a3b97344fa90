// Registry entries written and removed from tables, with %NAME% placeholders filled in.
#pragma once

#include <windows.h>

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
