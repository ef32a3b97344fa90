// The machine's SharedPassphrase setting: stored protected in the registry, never in the clear.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "security/secret_text.h"
#include "security/settings_key.h"

namespace quillet {

// Where the setting lives: HKEY_LOCAL_MACHINE\SOFTWARE\Quillet, value SharedPassphrase, always in
// the 32-bit view of the registry so that 32-bit and 64-bit programs find the same value. The
// value is REG_BINARY holding what CryptProtectData made of the 32 characters with machine scope:
// any program on this machine can read it back, nothing else can. (Wine's CryptProtectData
// ignores the scope and keys the value to the user name and a secret built into Wine, so under
// Wine the value is obscured rather than protected.)
inline constexpr wchar_t kQuilletRegistryKey[] = L"SOFTWARE\\Quillet";
inline constexpr wchar_t kSharedPassphraseValue[] = L"SharedPassphrase";
inline constexpr REGSAM kQuilletRegistryView = KEY_WOW64_32KEY;

// True and out = the passphrase when a value is stored, can be unprotected and is 32
// hexadecimal characters; false and out empty otherwise. Every intermediate copy is wiped.
bool ReadSharedPassphrase(SecretText& out);

// The two steps of ReadSharedPassphrase, for a caller that keeps what it made of the stored
// bytes (the thread's passphrase key, security/thread_passphrase_key.h). True and stored = the
// value's bytes as the registry holds them (protected, not the passphrase) when a value of the
// right type and size is there; false and stored empty otherwise.
bool ReadProtectedPassphrase(std::vector<BYTE>& stored);
// The same from the request's open settings key.
bool ReadProtectedPassphrase(const SettingsKeyToRead& settings, std::vector<BYTE>& stored);
// True and out = the passphrase when stored unprotects to 32 hexadecimal characters; false and
// out empty otherwise. Every intermediate copy is wiped.
bool UnprotectPassphrase(const std::vector<BYTE>& stored, SecretText& out);

// Protects and stores a valid passphrase. ERROR_SUCCESS when stored; ERROR_INVALID_DATA, with
// nothing changed, when passphrase is not 32 hexadecimal characters; otherwise the Win32 error
// of the step that failed (ERROR_ACCESS_DENIED when the caller may not write the machine's
// settings).
DWORD StoreSharedPassphrase(std::string_view passphrase);

// Removes the setting, and the key when nothing else is left in it. ERROR_SUCCESS when no value
// is left (also when there was none).
DWORD ClearSharedPassphrase();

// Removes one value of the key (this setting or one beside it), and the key when nothing else is
// left in it. ERROR_SUCCESS when the value is gone (also when it was never there).
DWORD ClearQuilletSetting(const wchar_t* valueName);

}  // namespace quillet
