// PayServer: a simulated payment server on 127.0.0.1, for tests, demos and integrators.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/scoped_socket.h"
#include "tools/payserver/canadian_host.h"
#include "tools/payserver/server_exchange_key.h"

namespace quillet {

// What the server does on each connection. The defaults play a well-behaved server: a greeting
// with a challenge, verification of the client's answer, and an enciphered "200" reply. The
// other values misbehave on purpose, one way each, for the tests of the client.
struct PayServerScript {
  enum class Answer { kCorrect, kWrong, kLowerCase, kMissing };
  enum class AfterLogin { kVerify, kRefuse, kSilent, kClose };
  // kRaw: replyDocument is the whole reply message, sent as it stands with an ETX after it.
  enum class Reply { kEnciphered, kPlain, kNone, kClose, kRaw };
  // Where the server starts sending without end (no ETX ever comes): after the greeting's
  // text, or after the reply's header. It stops when the client closes or the server stops.
  enum class Endless { kNever, kGreeting, kReply };

  std::string address = "127.0.0.1";  // where it listens (any address of the loopback network)
  bool refuseConnections = false;  // bound but not listening: every connect is refused
  bool silent = false;             // accept, then say nothing at all
  bool verifiedBeforeGreeting = false;
  std::string greetingKeyword = "CONNECTED";
  bool sendChallenge = true;
  bool sendPublicKey = true;
  std::string greetingTrailer;  // sent right after the greeting's ETX, in the same send
  std::string greetingPrefix;   // sent on its own before the greeting
  std::string publicKeyHex;     // sent in place of the server's own key when not empty
  Endless endless = Endless::kNever;
  // Connection n is cut (shut down in both directions) once the server has sent
  // cutAfterBytes + (n - 1) * cutStep bytes on it, so one server can cut at every offset.
  // A negative cutAfterBytes never cuts.
  long cutAfterBytes = -1;
  long cutStep = 0;
  size_t splitSize = 0;         // every message goes out in sends of this many bytes (0: whole)

  AfterLogin afterLogin = AfterLogin::kVerify;
  DWORD loginDelay = 0;  // ms between the client's login and the server's answer to it
  std::string verifiedKeyword = "LOGIN VERIFIED";
  Answer answer = Answer::kCorrect;
  std::string refusalKeyword = "FAILED";
  std::string refusalDocument;  // empty: a refusal document of the server's own
  // false: the server proves itself whatever the client answered, rather than refusing a login
  // whose answer is wrong (as one that checks the answer only after proving itself would).
  bool checkClientAnswer = true;
  bool checkPassword = false;   // refuse unless the client's password is expectedPassword
  std::string expectedPassword;

  std::vector<std::string> progress;  // progress texts sent (each with its ETX) before the reply
  Reply reply = Reply::kEnciphered;  // kNone: never replies; kClose: closes instead
  // Empty: an approval document of the server's own, or for a Canadian debit request the
  // Canadian reply that canadian describes.
  std::string replyDocument;
  CanadianScript canadian;
  // Not empty: a request other than Canadian debit whose purchase amount (its Amount, or the
  // Purchase of an amount with parts) is this text, as written ("13.13"), gets
  // kDefaultDeclineDocument instead of the approval.
  std::string declineAmount;
  DWORD replyDelay = 0;       // ms between the request and the reply
  int replyAfterAborts = 0;   // the reply waits until this many aborts have come
  bool closeAfterReply = false;

  DWORD keyBits = 1024;
  // How long the server waits for each client message before it gives the connection up.
  DWORD readLimit = 20000;
  // Whether Records() keeps what each connection did; a long benchmark turns it off so the
  // server's own memory does not grow with every connection.
  bool keepRecords = true;
  // How often a waiting server looks at whether it was told to stop; a benchmark of the client's
  // idle cost makes it rare, so the server's own waking does not count against the client.
  DWORD pollMilliseconds = 20;
};

// What the server saw on one connection. The password is kept for the tests' eyes only; the
// connection log never shows it, nor the request.
struct ConnectionRecord {
  int number = 0;
  std::string peer;
  bool loginReceived = false;
  bool clientAnswerValid = false;
  std::string clientAnswer;
  std::string password;
  std::string outcome;  // "silent", "refused", "verified", "closed", "no login", ...
  bool requestReceived = false;
  bool requestDeciphered = false;
  std::string traceText;
  std::string flatRequest;
  int aborts = 0;
  bool replied = false;
  CanadianRecord canadian;
};

// What the server answers when the script names no document of its own.
extern const char kDefaultReplyDocument[];
extern const char kDefaultRefusalDocument[];
// The decline of declineAmount: the server processed the request (VornReturnCode 000000) and
// declined it (CmdStatus "Declined", never "Approved").
extern const char kDefaultDeclineDocument[];

// One line for the connection log: who, how the login went, the size of the request.
std::string DescribeConnection(const ConnectionRecord& record);

// Listens on a loopback address (127.0.0.1 unless the script says otherwise) and serves connections one after another on its own thread until Stop,
// or until maxConnections have been served. Start, Stop and the waits belong to one thread.
class PayServer {
 public:
  PayServer() = default;
  PayServer(const PayServer&) = delete;
  PayServer& operator=(const PayServer&) = delete;
  ~PayServer() { Stop(); }

  // port 0 lets the system choose; Port() tells which. maxConnections 0 means no limit.
  bool Start(const std::string& passphrase, const PayServerScript& script,
             unsigned short port = 0, int maxConnections = 0);
  void Stop();
  unsigned short Port() const { return port_; }
  // The PUBLICKEYBLOB of its own RSA key as its greeting sends it (upper-case hexadecimal), once
  // started; a script's publicKeyHex goes out in its place.
  const std::string& PublicKeyHex() const { return publicKeyHex_; }
  std::string GetErrorText() const { return errorText_; }

  // Called on the server's thread after every connection.
  void SetConnectionLog(std::function<void(const ConnectionRecord&)> log) { log_ = std::move(log); }

  // Waits at most limit ms until count connections are finished; true when they are.
  bool WaitForConnections(size_t count, DWORD limit);
  // Waits at most limit ms until the server ends by itself (maxConnections reached).
  bool WaitUntilFinished(DWORD limit);
  std::vector<ConnectionRecord> Records() const;
  // Requests (message 5) received so far on any connection, counted as they arrive.
  int RequestsReceived() const { return requestsReceived_; }

 private:
  void Run();
  void Serve(SOCKET connection, ConnectionRecord& record);
  bool Fail(const char* text);

  PayServerScript script_;
  std::string passphrase_;
  ServerExchangeKey key_;
  CanadianHost canadian_;
  std::string publicKeyHex_;
  int maxConnections_ = 0;
  unsigned short port_ = 0;
  ScopedSocket listener_;
  WSADATA wsaData_ = {};
  bool winsockStarted_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> requestsReceived_{0};
  std::thread thread_;
  std::function<void(const ConnectionRecord&)> log_;
  std::string errorText_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnectionRecord> records_;
  size_t finishedConnections_ = 0;
  bool finished_ = false;
};

}  // namespace quillet
