// PayServer: the accept loop and the server's side of one connection, as the script says.
#include "tools/payserver/pay_server.h"

#include <cstdio>

#include "core/server_message.h"
#include "core/wiped_text.h"
#include "security/session_cipher.h"
#include "tools/payserver/server_messages.h"

namespace quillet {

// Plays the server's side of the payment exchange, one connection at a time, on a thread that
// Start launches and Stop joins. Run accepts a connection and hands it to Serve, which goes
// through greeting, login, request and reply in that order and notes in a ConnectionRecord how far
// it came. Peer does the socket work for Serve: it splits or cuts what is sent and divides what
// arrives into messages at each ETX. Finished records and counters are shared under mutex_ and
// announced through changed_, while stop_ is polled by the waits so that Stop takes effect soon.
const char kDefaultReplyDocument[] =
    "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
    "\t\t<VornReturnCode>000000</VornReturnCode>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
    "\t\t<TextResponse>Approved by the simulated server</TextResponse>\r\n"
    "\t</CmdResponse>\r\n</RStream>\r\n";

const char kDefaultDeclineDocument[] =
    "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
    "\t\t<VornReturnCode>000000</VornReturnCode>\r\n"
    "\t\t<CmdStatus>Declined</CmdStatus>\r\n"
    "\t\t<TextResponse>Declined by the simulated server</TextResponse>\r\n"
    "\t</CmdResponse>\r\n</RStream>\r\n";

const char kDefaultRefusalDocument[] =
    "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
    "\t\t<VornReturnCode>000401</VornReturnCode>\r\n"
    "\t\t<CmdStatus>Error</CmdStatus>\r\n"
    "\t\t<TextResponse>Login refused by the simulated server</TextResponse>\r\n"
    "\t</CmdResponse>\r\n</RStream>\r\n";

namespace {

// Any answer the client cannot have expected: a verification before any login carries it.
constexpr char kUnsolicitedAnswer[] = "00112233445566778899AABBCCDDEEFF";
// Pause between the pieces of a split message, so the client meets them in separate reads.
constexpr DWORD kSplitPause = 20;
// How often the waits look at the stop flag.
timeval PollTime(const PayServerScript& script) {
  // select wants seconds and microseconds apart: 20 ms becomes {0, 20000} and 1500 ms becomes {1,
  // 500000}.
  return timeval{static_cast<long>(script.pollMilliseconds / 1000),
                 static_cast<long>(script.pollMilliseconds % 1000) * 1000};
}

// One accepted connection: sends as the script splits them, reads message by message.
class Peer {
 public:
  enum class Read { kMessage, kClosed, kTimeout, kStopped };

  // Keeps references to the script and the stop flag and does not own the socket, so all three
  // must outlive the Peer.
  Peer(SOCKET s, const PayServerScript& script, const std::atomic<bool>& stop, long cutAfter)
      : socket_(s), script_(script), stop_(stop), cutAfter_(cutAfter) {}

  // The trailer travels in the same send as the message's last piece, so that the client
  // reads it together with the ETX.
  void Send(const std::string& message, const std::string& trailer = std::string()) {
    // With splitSize 4, a message of 10 bytes goes out as 4, 4 and 2, and the trailer joins the
    // piece of 2. With splitSize 0 the piece is the whole message; an empty message sends nothing,
    // and the zero step never runs.
    const size_t piece = script_.splitSize ? script_.splitSize : message.size();
    for (size_t at = 0; at < message.size(); at += piece) {
      if (at > 0) Sleep(kSplitPause);
      const bool last = at + piece >= message.size();
      SendAll(message.substr(at, piece) + (last ? trailer : std::string()));
    }
  }

  // The next message without its ETX; the bytes after it wait for the next call.
  Read ReadMessage(std::string& message) {
    // Taken once per message, so readLimit covers the whole message and a client that trickles
    // bytes cannot extend it.
    const DWORD start = GetTickCount();
    for (;;) {
      // Only bytes not searched before are looked at, so a request of many megabytes costs
      // time in proportion to its size.
      const size_t etx = pending_.find(kEtx, searched_);
      if (etx != std::string::npos) {
        message = pending_.substr(0, etx);
        // A client may send two messages in one go: from "AB", ETX, "CD" the caller gets "AB" and
        // "CD" stays. What stays has not been searched, hence searched_ goes back to 0.
        pending_.erase(0, etx + 1);
        searched_ = 0;
        return Read::kMessage;
      }
      // Set before more bytes are appended, so the next search begins at the first new one.
      searched_ = pending_.size();
      const Read read = ReadSome(start);
      if (read != Read::kMessage) return read;
    }
  }

  // Sends text again and again, never an ETX, until the client goes or the server stops.
  void SendWithoutEnd(const std::string& start) {
    SendAll(start);
    const std::string block(kEndlessBlock, 'A');
    while (!stop_ && !cut_) {
      if (!SendAll(block)) return;
    }
  }

  // Reads and drops whatever comes until the client closes, or the wait ends: after the read
  // limit, or with untilClosed only when the client closes or the server stops (a server that
  // never answers must not hang up before the client's own wait runs out).
  void WaitForClose(bool untilClosed = false) {
    const DWORD start = GetTickCount();
    while (ReadSome(start, untilClosed ? INFINITE : script_.readLimit) == Read::kMessage) {
      pending_.clear();
      searched_ = 0;
    }
  }

 private:
  // Returns false once the connection has failed or been cut, which is what ends SendWithoutEnd.
  bool SendAll(const std::string& bytes) {
    if (cut_) return false;
    size_t size = bytes.size();
    // With cutAfter_ 100 and 90 bytes already sent, a block of 30 is shortened to 10 and the
    // connection is then shut down. A block that ends exactly at the limit is also followed by the
    // cut. The subtraction below cannot go negative, because reaching the limit sets cut_ and
    // later calls return at once.
    const bool cutHere = cutAfter_ >= 0 && total_ + static_cast<long>(size) >= cutAfter_;
    if (cutHere) size = static_cast<size_t>(cutAfter_ - total_);
    size_t sent = 0;
    while (sent < size) {
      // send may take only part of the bytes, so the loop goes on from where it stopped.
      const int n = send(socket_, bytes.data() + sent, static_cast<int>(size - sent), 0);
      if (n == SOCKET_ERROR) return false;
      sent += static_cast<size_t>(n);
    }
    total_ += static_cast<long>(sent);
    if (cutHere) {
      shutdown(socket_, SD_BOTH);
      cut_ = true;
    }
    return !cut_;
  }

  // One block appended to pending_ (kMessage), or why none came.
  Read ReadSome(DWORD start) { return ReadSome(start, script_.readLimit); }
  Read ReadSome(DWORD start, DWORD limit) {
    for (;;) {
      if (stop_) return Read::kStopped;
      if (limit != INFINITE && GetTickCount() - start > limit) return Read::kTimeout;
      fd_set readSet;
      FD_ZERO(&readSet);
      FD_SET(socket_, &readSet);
      timeval wait = PollTime(script_);
      const int ready = select(0, &readSet, nullptr, nullptr, &wait);
      if (ready == SOCKET_ERROR) return Read::kClosed;
      if (ready == 0) continue;
      char buffer[4096];
      const int n = recv(socket_, buffer, sizeof buffer, 0);
      if (n <= 0) return Read::kClosed;
      pending_.append(buffer, static_cast<size_t>(n));
      return Read::kMessage;
    }
  }

  static constexpr size_t kEndlessBlock = 4096;

  SOCKET socket_;
  const PayServerScript& script_;
  const std::atomic<bool>& stop_;
  const long cutAfter_;
  // Bytes sent on this connection over all messages, so a cut can fall inside any of them.
  long total_ = 0;
  bool cut_ = false;
  std::string pending_;
  size_t searched_ = 0;  // how much of pending_ is known to hold no ETX
};

std::string AnswerAsScripted(std::string answer, PayServerScript::Answer how) {
  switch (how) {
    case PayServerScript::Answer::kCorrect:
      return answer;
    case PayServerScript::Answer::kWrong:
      // Changes one digit so that the answer surely differs: "A1" becomes "01" and "0F" becomes
      // "1F". The length stays right, so only the comparison of values can catch it.
      if (!answer.empty()) answer[0] = answer[0] == '0' ? '1' : '0';
      return answer;
    case PayServerScript::Answer::kLowerCase:
      for (char& c : answer) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      }
      return answer;
    case PayServerScript::Answer::kMissing:
      return std::string();
  }
  return answer;
}

std::string PeerText(const sockaddr_in& address) {
  char text[64];
  // inet_ntoa returns a buffer that later calls reuse, so its text is copied out immediately.
  snprintf(text, sizeof text, "%s:%u", inet_ntoa(address.sin_addr), ntohs(address.sin_port));
  return text;
}

// Whether the flattened request's purchase amount (its Amount pair, or Purchase for an amount with
// parts) is amount, as written.
bool HasPurchaseAmount(const std::string& flatRequest, const std::string& amount) {
  size_t at = 0;
  while (at < flatRequest.size()) {
    size_t end = flatRequest.find(kFs, at);
    if (end == std::string::npos) end = flatRequest.size();
    const std::string pair = flatRequest.substr(at, end - at);
    if (pair == "Amount=" + amount || pair == "Purchase=" + amount) return true;
    at = end + 1;
  }
  return false;
}

size_t CountPairs(const std::string& flatRequest) {
  size_t count = 0;
  // Each comparison adds 0 or 1, so the result is the number of kFs bytes in the request.
  for (char c : flatRequest) count += c == kFs;
  return count;
}

}  // namespace

std::string DescribeConnection(const ConnectionRecord& record) {
  char line[256];
  // snprintf cuts a long line to the buffer instead of running over it.
  snprintf(line, sizeof line, "connection %d from %s: %s", record.number, record.peer.c_str(),
           record.outcome.c_str());
  std::string text = line;
  if (record.requestReceived) {
    snprintf(line, sizeof line, "; request of %u pairs%s", unsigned(CountPairs(record.flatRequest)),
             record.requestDeciphered ? "" : " (not deciphered)");
    text += line;
  }
  if (record.aborts > 0) {
    snprintf(line, sizeof line, "; %d abort(s)", record.aborts);
    text += line;
  }
  text += record.replied ? "; reply sent" : "; no reply";
  const std::string canadian = DescribeCanadian(record.canadian);
  if (!canadian.empty()) text += "; " + canadian;
  return text;
}

// Undoes what Start has done so far and returns false, so that Start can end with one statement.
// The listener is closed while Winsock is still up, and clearing the flag keeps a later Stop from
// cleaning up twice.
bool PayServer::Fail(const char* text) {
  errorText_ = text;
  listener_.reset();
  if (winsockStarted_) WSACleanup();
  winsockStarted_ = false;
  return false;
}

bool PayServer::Start(const std::string& passphrase, const PayServerScript& script,
                      unsigned short port, int maxConnections) {
  Stop();
  script_ = script;
  passphrase_ = passphrase;
  maxConnections_ = maxConnections;
  stop_ = false;
  finished_ = false;
  finishedConnections_ = 0;
  requestsReceived_ = 0;
  records_.clear();
  canadian_ = CanadianHost(script_.canadian);
  std::string keysError;
  if (!canadian_.LoadKeys(keysError)) return Fail(keysError.c_str());

  if (WSAStartup(MAKEWORD(2, 2), &wsaData_) != 0) return Fail("Winsock did not start.");
  winsockStarted_ = true;
  SessionCipher probe;
  if (!probe.InitializeWithPassphrase(passphrase_)) return Fail("The passphrase key failed.");
  if (!key_.Generate(script_.keyBits)) return Fail("The RSA key could not be made.");
  publicKeyHex_ = key_.PublicKeyBlobHex();
  if (publicKeyHex_.empty()) return Fail("The RSA public key could not be exported.");

  listener_.reset(socket(AF_INET, SOCK_STREAM, 0));
  if (!listener_) return Fail("No socket.");
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr(script_.address.c_str());
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Fail("The port is taken.");
  }
  int length = sizeof address;
  getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Bound but not listening, the port refuses every connection: the server that is down.
  if (script_.refuseConnections) return true;
  if (listen(listener_.get(), SOMAXCONN) != 0) return Fail("listen failed.");
  thread_ = std::thread(&PayServer::Run, this);
  return true;
}

void PayServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  listener_.reset();
  if (winsockStarted_) WSACleanup();
  winsockStarted_ = false;
  WipeBytes(passphrase_.data(), passphrase_.size());
  passphrase_.clear();
}

void PayServer::Run() {
  int served = 0;
  while (!stop_ && (maxConnections_ == 0 || served < maxConnections_)) {
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(listener_.get(), &readSet);
    timeval wait = PollTime(script_);
    // A timeout and an error both lead back to the loop condition, where stop_ is looked at again.
    if (select(0, &readSet, nullptr, nullptr, &wait) <= 0) continue;
    sockaddr_in from = {};
    int length = sizeof from;
    ScopedSocket connection(accept(listener_.get(), reinterpret_cast<sockaddr*>(&from), &length));
    if (!connection) continue;

    ConnectionRecord record;
    // Numbers start at 1, and only accepted connections count towards maxConnections_.
    record.number = ++served;
    record.peer = PeerText(from);
    Serve(connection.get(), record);
    shutdown(connection.get(), SD_SEND);
    connection.reset();

    // Called without the lock, so the log function may itself call Records(); the record being
    // logged is not in that list yet.
    if (log_) log_(record);
    std::lock_guard<std::mutex> lock(mutex_);
    if (script_.keepRecords) records_.push_back(record);
    // Counted even when records are not kept, so WaitForConnections works either way.
    ++finishedConnections_;
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void PayServer::Serve(SOCKET connection, ConnectionRecord& record) {
  const long cutAfter = script_.cutAfterBytes < 0
                           ? -1
                           : script_.cutAfterBytes + (record.number - 1) * script_.cutStep;
  Peer peer(connection, script_, stop_, cutAfter);
  if (script_.silent) {
    record.outcome = "silent";
    peer.WaitForClose();
    return;
  }
  SessionCipher cipher;
  if (!cipher.InitializeWithPassphrase(passphrase_)) {
    record.outcome = "cipher failed";
    return;
  }

  if (script_.verifiedBeforeGreeting) {
    peer.Send(BuildVerified(script_.verifiedKeyword, kUnsolicitedAnswer));
  }
  if (!script_.greetingPrefix.empty()) peer.Send(script_.greetingPrefix);
  std::string challenge;
  if (script_.sendChallenge) cipher.MakeChallenge(challenge);
  const std::string& publicKey =
      script_.publicKeyHex.empty() ? publicKeyHex_ : script_.publicKeyHex;
  std::string greeting = BuildGreeting(script_.greetingKeyword, challenge,
                                       script_.sendPublicKey ? publicKey : std::string());
  if (script_.endless == PayServerScript::Endless::kGreeting) {
    greeting.pop_back();  // its ETX
    record.outcome = "greeting without end";
    peer.SendWithoutEnd(greeting);
    return;
  }
  peer.Send(greeting, script_.greetingTrailer);

  std::string message;
  LoginMessage login;
  if (peer.ReadMessage(message) != Peer::Read::kMessage) {
    record.outcome = "no login";
    return;
  }
  if (!ParseLoginMessage(message, login)) {
    record.outcome = "bad login message";
    return;
  }
  record.loginReceived = true;
  record.password = login.password;
  record.clientAnswer = login.answer;
  record.clientAnswerValid = challenge.empty() ? login.answer.empty()
                                               : login.answer == cipher.AnswerChallenge(challenge);

  for (DWORD waited = 0; waited < script_.loginDelay && !stop_; waited += 10) Sleep(10);
  switch (script_.afterLogin) {
    case PayServerScript::AfterLogin::kClose:
      record.outcome = "closed after login";
      return;
    case PayServerScript::AfterLogin::kSilent:
      record.outcome = "silent after login";
      peer.WaitForClose(true);
      return;
    case PayServerScript::AfterLogin::kRefuse:
    case PayServerScript::AfterLogin::kVerify:
      break;
  }
  const bool passwordOk = !script_.checkPassword || login.password == script_.expectedPassword;
  const bool answerOk = record.clientAnswerValid || !script_.checkClientAnswer;
  if (script_.afterLogin == PayServerScript::AfterLogin::kRefuse || !answerOk || !passwordOk) {
    peer.Send(BuildRefusal(script_.refusalKeyword, script_.refusalDocument.empty()
                                                       ? kDefaultRefusalDocument
                                                       : script_.refusalDocument));
    record.outcome = "refused";
    peer.WaitForClose();
    return;
  }
  peer.Send(BuildVerified(script_.verifiedKeyword,
                          AnswerAsScripted(cipher.AnswerChallenge(login.clientChallenge),
                                           script_.answer)));
  record.outcome = "verified";

  ClientMessage request;
  if (peer.ReadMessage(message) != Peer::Read::kMessage) return;
  if (!ParseClientMessage(message, request) || request.type != "200") {
    record.outcome = "verified, bad request message";
    return;
  }
  record.requestReceived = true;
  ++requestsReceived_;
  record.traceText = request.traceText;
  std::string key;
  if (key_.UnwrapSessionKey(request.keyHex, key) &&
      cipher.UseSessionKey(reinterpret_cast<const unsigned char*>(key.data()), key.size())) {
    record.requestDeciphered = cipher.DecryptFromHex(request.bodyHex, record.flatRequest);
  }
  WipeBytes(key.data(), key.size());

  for (const std::string& text : script_.progress) peer.Send(BuildProgress(text));
  if (script_.reply == PayServerScript::Reply::kClose) {
    record.outcome = "closed after the request";
    return;
  }
  for (DWORD waited = 0; waited < script_.replyDelay && !stop_; waited += 10) Sleep(10);

  auto sendReply = [&] {
    if (script_.reply == PayServerScript::Reply::kNone || record.replied) return;
    if (script_.endless == PayServerScript::Endless::kReply) {
      record.replied = true;
      peer.SendWithoutEnd(std::string(1, kFs) + "200" + kStx);
      return;
    }
    if (script_.reply == PayServerScript::Reply::kRaw) {
      peer.Send(script_.replyDocument + kEtx);
      record.replied = true;
      return;
    }
    std::string document = script_.replyDocument;
    if (document.empty() && !script_.declineAmount.empty() &&
        !CanadianHost::IsCanadian(record.flatRequest) &&
        HasPurchaseAmount(record.flatRequest, script_.declineAmount)) {
      document = kDefaultDeclineDocument;
      record.outcome += ", declined by amount";
    }
    if (document.empty()) {
      document = CanadianHost::IsCanadian(record.flatRequest)
                     ? canadian_.Reply(record.flatRequest, record.canadian)
                     : kDefaultReplyDocument;
    }
    if (script_.reply == PayServerScript::Reply::kPlain) {
      peer.Send(BuildReply(std::string(1, kFs) + "100", document));
    } else {
      std::string hex;
      cipher.EncryptToHex(hex, document);
      peer.Send(BuildReply(std::string(1, kFs) + "200", hex));
    }
    record.replied = true;
  };
  if (script_.replyAfterAborts == 0) sendReply();
  while (!(record.replied && script_.closeAfterReply)) {
    if (peer.ReadMessage(message) != Peer::Read::kMessage) return;
    if (ParseClientMessage(message, request) && request.type == "A00") {
      ++record.aborts;
      if (record.aborts >= script_.replyAfterAborts) sendReply();
    }
  }
}

std::vector<ConnectionRecord> PayServer::Records() const {
  // Returns a copy made under the lock, as the server thread may be adding a record.
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

bool PayServer::WaitForConnections(size_t count, DWORD limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is checked before waiting and after each wake, so connections already finished
  // count and a stray wake does no harm.
  return changed_.wait_for(lock, std::chrono::milliseconds(limit),
                           [&] { return finishedConnections_ >= count; });
}

bool PayServer::WaitUntilFinished(DWORD limit) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(limit), [&] { return finished_; })) {
      return false;
    }
  }
  // finished_ is set in Run's last steps, so this join is short. Stop finds the thread no longer
  // joinable and skips its own.
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace quillet
