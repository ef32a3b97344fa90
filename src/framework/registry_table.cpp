// Registry entries written and removed from tables, with %NAME% placeholders filled in.
#include "framework/registry_table.h"

#include <cstring>

#include "framework/scoped_handle.h"

namespace quillet {

std::string ExpandRegistryText(const char* text, const RegistryVariables& variables) {
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == '%') {
      const char* end = std::strchr(p + 1, '%');
      if (end) {
        const std::string name(p + 1, end);
        const RegistryVariable* hit = nullptr;
        for (const RegistryVariable& v : variables) {
          if (name == v.name) hit = &v;
        }
        if (hit) {
          out += hit->value;
          p = end + 1;
          continue;
        }
      }
    }
    out += *p++;
  }
  return out;
}

LONG WriteRegistryEntries(HKEY root, const RegistryEntry* entries, size_t count,
                          const RegistryVariables& variables) {
  for (size_t i = 0; i < count; ++i) {
    const RegistryEntry& entry = entries[i];
    const std::string key = ExpandRegistryText(entry.key, variables);
    ScopedRegKey handle;
    LONG status = RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, handle.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (!entry.value) continue;
    const std::string value = ExpandRegistryText(entry.value, variables);
    status = RegSetValueExA(handle.get(), entry.name, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LONG DeleteRegistryTrees(HKEY root, const char* const* keys, size_t count,
                         const RegistryVariables& variables) {
  for (size_t i = 0; i < count; ++i) {
    const std::string key = ExpandRegistryText(keys[i], variables);
    // An empty name would make RegDeleteTree empty the root itself.
    if (key.empty()) return ERROR_INVALID_PARAMETER;
    const LONG status = RegDeleteTreeA(root, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet
