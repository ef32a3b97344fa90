// ReplyReader: turns the bytes a server sends after the request into the transaction's reply.
#pragma once

#include <cstddef>
#include <string>

#include "exchange/message_limits.h"

namespace quillet {

class SessionCipher;

// Fed every block received after the request, in order. Progress messages (holding "Queued"
// or "Login Verified" in exactly that case) are skipped; any other complete message is the
// reply, deciphered with the session key when the server marked it so. A later complete
// message in the same or a later block replaces an earlier reply; bytes after the last ETX
// wait for the next block. A message that grows past the limit without its ETX makes the
// reader overlong: it takes nothing more, and the server is given up. The cipher must outlive
// the reader.
class ReplyReader {
 public:
  explicit ReplyReader(SessionCipher& cipher, size_t limit = kMaxReplyMessageBytes)
      : cipher_(cipher), limit_(limit) {}
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  // A deciphered reply may carry working keys: what the reader held is wiped, not just freed.
  ~ReplyReader();

  void Feed(const char* bytes, size_t count);

  bool HasReply() const { return hasReply_; }
  bool Overlong() const { return overlong_; }
  // The response document: deciphered, or as received when it was plain or would not decipher.
  const std::string& Reply() const { return reply_; }

 private:
  void TakeMessage();

  SessionCipher& cipher_;
  size_t limit_;
  bool overlong_ = false;
  std::string message_;
  std::string reply_;
  bool hasReply_ = false;
};

}  // namespace quillet
