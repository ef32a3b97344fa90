// QuilletConfig's commands about payment servers: checking one, and the pinned server keys.
#pragma once

namespace quillet::config {

// How long a server has to take the connection.
inline constexpr int kConnectSeconds = 10;

// check-server HOST[:PORT] [--password-stdin]: the greeting and the login with this machine's
// SharedPassphrase, one line per step; the exit code of the first step that failed.
int CheckServer(const char* target, bool passwordFromInput);
// pin-server-key HOST[:PORT]: reads the server's greeting (nothing is sent back), shows its key
// and adds its fingerprint to the pinned ones.
int PinServerKey(const char* target, const char* expected = nullptr);
// unpin-server-keys: clears the pinned keys; every server's key is taken again.
int UnpinServerKeys();
// show-pinned-keys: lists them, or says that none is set, or that the setting is unreadable.
int ShowPinnedKeys();

}  // namespace quillet::config
