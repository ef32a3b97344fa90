// The passphrase key of the SharedPassphrase setting, kept per thread between exchanges.
#pragma once

#include <windows.h>

#include "framework/scoped_crypt.h"
#include "security/settings_key.h"

namespace quillet {

enum class PassphraseKeyStatus {
  kReady,          // provider and key filled
  kNotConfigured,  // no value, or one that does not unprotect to a valid passphrase
  kCryptoFailed,   // the provider refused a step; the Win32 error is in detail
};

// The provider and passphrase key an exchange starts from, made from the setting as it stands
// now: its stored bytes are read from the registry on every call.
//
// A thread that holds its caches (framework/thread_caches.h) keeps one ephemeral provider
// (CRYPT_VERIFYCONTEXT: no key container, nothing on disk) and the passphrase key derived in it
// (not exportable), together with the stored bytes it came from. While the bytes read are the
// same, byte for byte, the kept key is used and the passphrase is not unprotected again; other
// bytes are unprotected and derived afresh, and a missing or unusable value destroys the kept
// key and answers kNotConfigured, so a changed or cleared setting counts from the next call.
// The passphrase itself is wiped as soon as the key is derived; only the key handle is kept,
// and it is destroyed, with the provider, when the thread's last hold goes. Without a hold
// nothing is kept.
//
// On kReady, provider holds a reference of its own to the provider and key a copy of the key
// (CryptDuplicateKey), both the caller's to release, so an exchange's cipher outlives the
// thread's caches safely and its use of the key never changes the kept one. On any other
// answer both are empty.
PassphraseKeyStatus AcquireSettingPassphraseKey(ScopedCryptProvider& provider,
                                                ScopedCryptKey& key, DWORD& detail);
// The same, the stored bytes read from the request's open settings key.
PassphraseKeyStatus AcquireSettingPassphraseKey(const SettingsKeyToRead& settings,
                                                ScopedCryptProvider& provider,
                                                ScopedCryptKey& key, DWORD& detail);

}  // namespace quillet
