// The per-thread provider and passphrase key of the SharedPassphrase setting.
#include "security/thread_passphrase_key.h"

#include <new>
#include <vector>

#include "framework/thread_caches.h"
#include "security/passphrase_key.h"
#include "security/passphrase_setting.h"
#include "security/secret_text.h"

namespace quillet {
namespace {

// The key goes before the provider that made it: members are destroyed in reverse order.
struct KeptPassphraseKey {
  std::vector<BYTE> stored;  // the protected bytes key was derived from
  ScopedCryptProvider provider;
  ScopedCryptKey key;
};

// This thread's, while it holds its caches; a plain pointer, since thread exit runs nothing.
thread_local KeptPassphraseKey* tKept = nullptr;

void ReleaseKeptPassphraseKey() {
  KeptPassphraseKey* kept = tKept;
  tKept = nullptr;
  delete kept;
}

// This thread's kept key, made now if the thread holds its caches and has none; nullptr when
// nothing may be kept.
KeptPassphraseKey* ThreadKept() {
  if (tKept != nullptr) return tKept;
  if (!ThreadCachesHeld()) return nullptr;
  auto* kept = new (std::nothrow) KeptPassphraseKey;
  if (kept == nullptr) return nullptr;
  if (!KeepUntilThreadCachesRelease(&ReleaseKeptPassphraseKey)) {
    delete kept;
    return nullptr;
  }
  tKept = kept;
  return kept;
}

// Brings kept up to the stored bytes: the same bytes keep the key; other bytes are unprotected
// and derived into it (the provider made once).
PassphraseKeyStatus Refresh(KeptPassphraseKey& kept, std::vector<BYTE>& stored, DWORD& detail) {
  if (kept.key && kept.stored == stored) return PassphraseKeyStatus::kReady;
  kept.key.reset();
  kept.stored.clear();
  SecretText passphrase;
  if (!UnprotectPassphrase(stored, passphrase)) return PassphraseKeyStatus::kNotConfigured;
  if (!kept.provider &&
      !CryptAcquireContextA(kept.provider.put(), nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT)) {
    detail = GetLastError();
    return PassphraseKeyStatus::kCryptoFailed;
  }
  if (!DerivePassphraseKey(kept.provider.get(), passphrase.View(), BuildPassphraseTransform(),
                           kept.key)) {
    detail = GetLastError();
    return PassphraseKeyStatus::kCryptoFailed;
  }
  kept.stored.swap(stored);
  return PassphraseKeyStatus::kReady;
}

}  // namespace

PassphraseKeyStatus AcquireSettingPassphraseKey(ScopedCryptProvider& provider,
                                                ScopedCryptKey& key, DWORD& detail) {
  const SettingsKeyToRead settings;
  return AcquireSettingPassphraseKey(settings, provider, key, detail);
}

PassphraseKeyStatus AcquireSettingPassphraseKey(const SettingsKeyToRead& settings,
                                                ScopedCryptProvider& provider,
                                                ScopedCryptKey& key, DWORD& detail) {
  key.reset();
  provider.reset();
  detail = 0;
  std::vector<BYTE> stored;
  const bool present = ReadProtectedPassphrase(settings, stored);
  KeptPassphraseKey* kept = ThreadKept();
  KeptPassphraseKey single;  // the one exchange's, when the thread keeps nothing
  KeptPassphraseKey& use = kept != nullptr ? *kept : single;
  if (!present) {
    use.key.reset();
    use.stored.clear();
    return PassphraseKeyStatus::kNotConfigured;
  }
  const PassphraseKeyStatus status = Refresh(use, stored, detail);
  if (status != PassphraseKeyStatus::kReady) return status;
  if (kept == nullptr) {
    // Nothing is kept: the exchange takes these over as they are.
    provider.reset(single.provider.release());
    key.reset(single.key.release());
    return status;
  }
  if (!CryptContextAddRef(kept->provider.get(), nullptr, 0)) {
    detail = GetLastError();
    return PassphraseKeyStatus::kCryptoFailed;
  }
  provider.reset(kept->provider.get());
  if (!CryptDuplicateKey(kept->key.get(), nullptr, 0, key.put())) {
    detail = GetLastError();
    key.reset();
    provider.reset();
    return PassphraseKeyStatus::kCryptoFailed;
  }
  return status;
}

}  // namespace quillet
