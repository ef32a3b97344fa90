// ServerLink: a connection to one payment server, and the login handshake on it.
#pragma once

#include <windows.h>

#include <string>

#include "core/server_address.h"
#include "exchange/client_socket.h"
#include "framework/wait_pump.h"

namespace quillet {

class ServerKeyPins;
class SessionCipher;

// What one login showed of the server, step by step, for a caller that reports on the server
// itself (QuilletConfig check-server) rather than only on the outcome.
struct LoginReport {
  enum class Proof { kNone, kProven, kWrong };
  bool greeted = false;        // a greeting (CONNECTED) came
  bool keyRead = false;        // it carried an RSA key-exchange public key of a size we take
  DWORD keyBits = 0;           // that key's modulus size
  std::string keyFingerprint;  // SHA-256 of its blob, 64 hexadecimal characters; empty if unhashed
  bool keyRefused = false;     // the pinned keys did not include it: nothing was sent
  bool loginSent = false;      // the login message, with the password, went out
  Proof proof = Proof::kNone;  // what the server's answer to the client's challenge showed
  bool refused = false;        // the response is the server's own refusal document
};

// Made for one attempt on one server and destroyed at its end. The server list is the
// control's, held only so that the server tools can walk it.
class ServerLink : public ClientSocket {
 public:
  explicit ServerLink(ServerList& serverList,
                      StartupFunction startup = &::WSAStartup)
      : ClientSocket(startup), serverList_(serverList) {}

  // The mutual challenge on a connected link: the server greets with its challenge and RSA key,
  // the client answers, sends its own challenge and the password, and the server must answer it
  // under the same passphrase key. True when the server is verified; the cipher then holds the
  // wrapped session key. False sets response to a whole response document: the server's own
  // refusal, or a record with traceText and 3007 (connection lost), 3054 (bad or unverified
  // message, cipher step failed, server key not pinned) or 3010 (no verification in time). When
  // pins are active, a greeting whose key they do not take ends the login at once, before
  // anything is sent: the password, the challenge answer and the session key stay here. pump
  // runs once per pass while it waits; cancel is not looked at, and the link is left open either
  // way. Give it a pump without a Cancel button (PlainWaitPump): a Cancel press it swallowed
  // would be lost to the reply wait that acts on it. report, when given, says how far it got.
  bool Login(const std::string& password, std::string& response, const std::string& traceText,
             SessionCipher& cipher, WaitPump& pump, const ServerKeyPins& pins,
             LoginReport* report = nullptr);

  // Waits for the greeting as Login does and stops there, sending nothing: true when it came with
  // an RSA key-exchange public key, whose size and fingerprint report then holds. False sets
  // response as Login does.
  bool ReadServerKey(std::string& response, WaitPump& pump, LoginReport& report);

  // Tries one server: "Success" and "1 Server(s) Active." when it takes the connection and it is
  // still alive at the liveness test, "0 Server(s) Active." when it refuses (3006 is no error);
  // any other connect failure answers its code (3011 after a cancel, 3008 without Winsock). The
  // dialog is shown first when showDialog; every wait pumps through it.
  CmdResponseRecord PingOne(const std::string& hostText, int portNumber, CancelFlag& cancelFlag,
                            bool showDialog, int timeoutSeconds, WaitPump& dialog);
  // The same for every server of the list in order, counting those alive; a failure other than
  // a refusal answers its code at once, without the count so far. An empty list counts 0.
  CmdResponseRecord PingAll(int portNumber, CancelFlag& cancelFlag, bool showDialog,
                            int timeoutSeconds, WaitPump& dialog);

  // The login's time limit. Fixed for the control, whatever its timeouts; tests shorten it.
  void SetLoginTimeLimit(DWORD milliseconds) { loginTimeLimit_ = milliseconds; }

  ServerList& GetServerList() { return serverList_; }

  static constexpr DWORD kLoginTimeLimit = 30000;
  // Largest read while a message is awaited.
  static constexpr int kReadSize = 1023;

 private:
  // Login and ReadServerKey: without a cipher it stops once the greeting's key is read.
  bool Handshake(const std::string& password, std::string& response, const std::string& traceText,
                 SessionCipher* cipher, WaitPump& pump, const ServerKeyPins& pins,
                 LoginReport* report);
  // The ping of each server in turn, counting those alive; PingOne and PingAll.
  CmdResponseRecord PingServers(const ServerList& servers, int portNumber, CancelFlag& cancelFlag,
                                bool showDialog, int timeoutSeconds, WaitPump& dialog);
  // One attempt of a ping: adds 1 to count when the server took the connection and is alive;
  // false with code set for a failure that is not a refusal.
  bool TryServer(const std::string& hostText, int portNumber, CancelFlag& cancelFlag,
                 int timeoutSeconds, WaitPump& dialog, int& count, ReturnCode& code);

  ServerList& serverList_;
  DWORD loginTimeLimit_ = kLoginTimeLimit;
};

}  // namespace quillet
