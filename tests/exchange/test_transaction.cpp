// RunTransaction: connect, login, request, aborts and the reply, each wait bounded.
#include "tests/exchange/test_transaction.h"

#include "core/reply_reader.h"
#include "core/server_message.h"
#include "exchange/server_link.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/scripted_pump.h"

namespace quillet::testing {

// Carries one request from connect to reply on the calling thread and records how far it got. A
// refused connection, a cipher that cannot be set up or a failed login returns early, leaving the
// later fields at their defaults. The one cipher object goes through login, request and reply, so
// the reader can decipher what answers this session.
TransactionResult RunTransaction(unsigned short port, const std::string& flatRequest,
                                 const std::string& traceText, int aborts, DWORD waitLimit,
                                 const std::string& password, DWORD loginLimit) {
  TransactionResult result;
  ServerList servers;
  ServerLink link(servers);
  if (loginLimit != 0) link.SetLoginTimeLimit(loginLimit);
  testing::ScriptedPump pump;
  CancelFlag cancel = false;
  if (!link.Connect("127.0.0.1", port, result.connectCode, cancel, pump, 5)) return result;
  result.connectCode = ReturnCode::kSuccess;
  SessionCipher cipher;
  if (!cipher.InitializeWithPassphrase(kTestPassphrase)) return result;
  result.loggedIn =
      link.Login(password, result.loginResponse, traceText, cipher, pump, ServerKeyPins());
  if (!result.loggedIn) return result;

  std::string body;
  cipher.EncryptToHex(body, flatRequest);
  link.Send(BuildRequestMessage(traceText, body, cipher.ExportedKeyHex()));
  for (int i = 0; i < aborts; ++i) link.Send(BuildAbortMessage(traceText));

  ReplyReader reader(cipher);
  // The outcome of the wait is not looked at: HasReply below tells a reply from a timeout or a
  // closed connection.
  Eventually(
      [&] {
        if (link.DataAvailable()) {
          char buffer[ServerLink::kReadSize];
          const int count = link.Receive(buffer, sizeof buffer);
          // A negative count cast to size_t would become a huge length.
          if (count > 0) reader.Feed(buffer, static_cast<size_t>(count));
        }
        return reader.HasReply() || !link.IsConnected();
      },
      waitLimit);
  result.replied = reader.HasReply();
  result.reply = reader.Reply();
  return result;
}

}  // namespace quillet::testing
