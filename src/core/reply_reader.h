// ReplyReader: turns the bytes a server sends after the request into the transaction's reply.
#pragma once

#include <cstddef>
#include <string>

#include "core/server_message.h"

namespace quillet {

// What deciphers an enciphered reply's payload for the reader: the session's cipher
// (security/session_cipher.h), or a stand-in where the platform's provider is not at hand.
class ReplyDecipher {
 public:
  virtual ~ReplyDecipher() = default;
  // true and out = the plain text of the hexadecimal in; false and out unchanged.
  virtual bool DecryptFromHex(const std::string& in, std::string& out) = 0;
};

// Fed every block received after the request, in order. Progress messages (holding "Queued"
// or "Login Verified" in exactly that case) are skipped; any other complete message is the
// reply, deciphered with the session key when the server marked it so. A later complete
// message in the same or a later block replaces an earlier reply; bytes after the last ETX
// wait for the next block. A message that grows past the limit without its ETX makes the
// reader overlong: it takes nothing more, and the server is given up. The decipherer must outlive
// the reader.
class ReplyReader {
 public:
  explicit ReplyReader(ReplyDecipher& decipher, size_t limit = kMaxReplyMessageBytes)
      : decipher_(decipher), limit_(limit) {}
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

  ReplyDecipher& decipher_;
  size_t limit_;
  bool overlong_ = false;
  std::string message_;
  std::string reply_;
  bool hasReply_ = false;
};

}  // namespace quillet
