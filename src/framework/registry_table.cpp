// Registry entries written and removed from tables, with %NAME% placeholders filled in.
#include "framework/registry_table.h"

#include <cwchar>

#include "framework/scoped_handle.h"

namespace quillet {

// Fills in table text and applies the tables to the registry under a root key. Writing and
// deleting both pass key names through ExpandRegistryText, so both need the same variables for the
// delete to find what was written. Both go row by row and stop at the first error without undoing
// the rows already done.
std::wstring ExpandRegistryText(const wchar_t* text, const RegistryVariables& variables) {
  std::wstring out;
  for (const wchar_t* p = text; *p;) {
    if (*p == L'%') {
      const wchar_t* end = std::wcschr(p + 1, L'%');
      if (end) {
        const std::wstring name(p + 1, end);
        const RegistryVariable* hit = nullptr;
        for (const RegistryVariable& v : variables) {
          // The search does not stop here, so the last of several variables with the same name
          // wins.
          if (name == v.name) hit = &v;
        }
        if (hit) {
          out += hit->value;
          // Goes on after the closing percent sign, so placeholders inside an inserted value are
          // not expanded.
          p = end + 1;
          continue;
        }
      }
    }
    // Only this one character is copied, so the closing percent of an unknown name can still open
    // the next placeholder: with only B defined, %A%B% becomes %A followed by B's value.
    out += *p++;
  }
  return out;
}

LONG WriteRegistryEntries(HKEY root, const RegistryEntry* entries, size_t count,
                          const RegistryVariables& variables) {
  for (size_t i = 0; i < count; ++i) {
    const RegistryEntry& entry = entries[i];
    const std::wstring key = ExpandRegistryText(entry.key, variables);
    ScopedRegKey handle;
    LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, handle.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (!entry.value) continue;
    const std::wstring value = ExpandRegistryText(entry.value, variables);
    // The size is in bytes and counts the terminating NUL.
    status = RegSetValueExW(handle.get(), entry.name, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LONG DeleteRegistryTrees(HKEY root, const wchar_t* const* keys, size_t count,
                         const RegistryVariables& variables) {
  for (size_t i = 0; i < count; ++i) {
    const std::wstring key = ExpandRegistryText(keys[i], variables);
    // An empty name would make RegDeleteTree empty the root itself.
    if (key.empty()) return ERROR_INVALID_PARAMETER;
    const LONG status = RegDeleteTreeW(root, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet
