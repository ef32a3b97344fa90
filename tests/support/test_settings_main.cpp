// The first and the last test of the tests' Wine prefix: stores the tests' settings (the test
// passphrase, nothing pinned, the trace off) for every program of the run to read, and puts back
// what the machine had before (a developer's demo passphrase, say).
//
//   test_settings store     keep the machine's settings, then store the tests' settings
//   test_settings restore   put the kept settings back
//
// What was there is kept in the user's part of the registry of the same prefix, so a run that
// ended before its last test keeps it for the next run to put back: store keeps it only once.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "tests/support/machine_passphrase.h"
#include "trace/trace_settings.h"

namespace {

using quillet::ScopedRegKey;
namespace testing = quillet::testing;

constexpr wchar_t kKeptKey[] = L"Software\\QuilletTests\\KeptSettings";
constexpr wchar_t kKeptTop[] = L"Software\\QuilletTests";
constexpr const wchar_t* kValues[] = {
    quillet::kSharedPassphraseValue, quillet::kPinnedServerKeysValue, quillet::kTraceLevelValue,
    quillet::kTraceFolderValue,      quillet::kTraceFileBytesValue,   quillet::kTraceFilesValue,
};

bool Keep() {
  ScopedRegKey kept;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeptKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      kept.put(), &disposition) != ERROR_SUCCESS) {
    return false;
  }
  // Kept by an earlier run that never put it back: that is still the machine's own.
  if (disposition == REG_OPENED_EXISTING_KEY) return true;
  for (const wchar_t* name : kValues) {
    const auto value = testing::ReadRawSetting(name);
    if (value && RegSetValueExW(kept.get(), name, 0, value->type, value->bytes.data(),
                                static_cast<DWORD>(value->bytes.size())) != ERROR_SUCCESS) {
      RegDeleteTreeW(HKEY_CURRENT_USER, kKeptTop);
      return false;
    }
  }
  return true;
}

bool PutBack() {
  ScopedRegKey kept;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeptKey, 0, KEY_QUERY_VALUE, kept.put()) !=
      ERROR_SUCCESS) {
    return true;  // nothing kept
  }
  for (const wchar_t* name : kValues) {
    if (quillet::ClearQuilletSetting(name) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(kept.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      continue;
    }
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(kept.get(), name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS ||
        !testing::WriteRawSetting(name, type, bytes)) {
      return false;
    }
  }
  kept.reset();
  return RegDeleteTreeW(HKEY_CURRENT_USER, kKeptTop) == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "store") == 0) {
    if (!Keep()) {
      std::fprintf(stderr, "test_settings: could not keep the machine's settings\n");
      return 1;
    }
    if (const DWORD stored = testing::StoreTestSettings(); stored != ERROR_SUCCESS) {
      std::fprintf(stderr, "test_settings: could not store the tests' settings, error %lu\n",
                   stored);
      return 1;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "restore") == 0) {
    if (!PutBack()) {
      std::fprintf(stderr, "test_settings: could not put the machine's settings back\n");
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: test_settings store|restore\n");
  return 2;
}
