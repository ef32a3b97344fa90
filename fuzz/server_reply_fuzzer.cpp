// Fuzz target: a payment server's bytes as the reply reader and the login read them.
//
// The input's first bytes set the run, the rest is what the server sent:
//   byte 0    the reader's limit, 1 + 4 * the byte
//   byte 1    bits 0-2: how many split points follow; bit 3: whether the login went out;
//             bits 4-5: the answer the login expects: the message's own RS..US field (0), that
//             field with one character more (1), none (2), a fixed answer (3)
//   then      one byte per split point, each the length of a piece
//   the rest  the server's bytes
//
// Whatever the bytes: the reply read in pieces, in one block or byte by byte is the same (reply,
// overlong or not); the reader is overlong exactly when a run without ETX passed its limit; the
// reply is never longer than the limit and never a progress message as received; the ETX found
// read by read is the first one. Read as one login message: the server is verified only with
// the answer the login expects, after the login; a key blob is taken only when its layout holds,
// and is the hex of the message's DC1 field; a refusal document is what follows the first STX;
// and the verdict does not depend on the message's letter case, but for the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hex_text.h"
#include "core/reply_reader.h"
#include "core/server_message.h"

namespace {

using quillet::LoginMessageKind;
using quillet::LoginVerdict;

void Require(bool holds) {
  if (!holds) std::abort();
}

// A stand-in for the session cipher: upper-case hex of even length, each byte XORed with 0x5A.
// Every text it gave is kept, so that a reply it made can be told from one as received.
class XorDecipher : public quillet::ReplyDecipher {
 public:
  bool DecryptFromHex(const std::string& in, std::string& out) override {
    if (in.size() % 2 != 0) return false;
    std::string plain;
    for (size_t i = 0; i < in.size(); i += 2) {
      if (!quillet::IsUpperHexDigit(in[i]) || !quillet::IsUpperHexDigit(in[i + 1])) return false;
      plain += static_cast<char>(quillet::HexPairToByte(in[i], in[i + 1]) ^ 0x5A);
    }
    out = plain;
    given.push_back(plain);
    return true;
  }
  std::vector<std::string> given;
};

struct ReadReply {
  bool hasReply;
  bool overlong;
  std::string reply;
  bool fromDecipher;
};

ReadReply Read(const std::string& stream, const std::vector<size_t>& pieces, size_t limit) {
  XorDecipher decipher;
  quillet::ReplyReader reader(decipher, limit);
  size_t at = 0;
  for (size_t piece : pieces) {
    const size_t count = std::min(piece, stream.size() - at);
    reader.Feed(stream.data() + at, count);
    at += count;
  }
  reader.Feed(stream.data() + at, stream.size() - at);
  bool fromDecipher = false;
  for (const std::string& text : decipher.given) fromDecipher |= text == reader.Reply();
  return {reader.HasReply(), reader.Overlong(), reader.Reply(), fromDecipher};
}

bool LongestRunPasses(const std::string& stream, size_t limit) {
  size_t run = 0;
  for (char c : stream) {
    run = c == quillet::kEtx ? 0 : run + 1;
    if (run > limit) return true;
  }
  return false;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

void CheckReader(const std::string& stream, const std::vector<size_t>& pieces, size_t limit) {
  const ReadReply whole = Read(stream, {}, limit);
  const ReadReply split = Read(stream, pieces, limit);
  const ReadReply bytes = Read(stream, std::vector<size_t>(stream.size(), 1), limit);
  for (const ReadReply* other : {&split, &bytes}) {
    Require(other->hasReply == whole.hasReply && other->overlong == whole.overlong);
    Require(other->reply == whole.reply);
  }
  Require(whole.overlong == LongestRunPasses(stream, limit));
  Require(whole.reply.size() <= limit);
  if (!whole.hasReply) {
    Require(whole.reply.empty());
    return;
  }
  Require(stream.find(quillet::kEtx) != std::string::npos);
  // As received, a reply is part of a message that held no progress word.
  if (!whole.fromDecipher) {
    Require(!Contains(whole.reply, "Queued") && !Contains(whole.reply, "Login Verified"));
    Require(stream.find(whole.reply) != std::string::npos);
  }
}

void CheckIncoming(const std::string& stream, const std::vector<size_t>& pieces) {
  quillet::IncomingMessage incoming;
  size_t at = 0;
  size_t etx = std::string::npos;
  for (size_t piece : pieces) {
    const size_t count = std::min(piece, stream.size() - at);
    etx = incoming.Append(stream.data() + at, count);
    at += count;
    if (etx != std::string::npos) break;
  }
  if (etx == std::string::npos) etx = incoming.Append(stream.data() + at, stream.size() - at);
  Require(etx == stream.find(quillet::kEtx));
  Require(incoming.Searched() <= incoming.Text().size());
}

bool KeyLayoutHolds(const std::vector<unsigned char>& blob, uint32_t bits) {
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(blob[at]) | static_cast<uint32_t>(blob[at + 1]) << 8 |
           static_cast<uint32_t>(blob[at + 2]) << 16 | static_cast<uint32_t>(blob[at + 3]) << 24;
  };
  return blob.size() >= 20 && blob[0] == 0x06 && word(4) == 0xA400 && word(8) == 0x31415352 &&
         word(12) == bits && bits >= 384 && bits <= 16384 && bits % 8 == 0 &&
         blob.size() >= 20 + bits / 8;
}

void CheckLogin(const std::string& message, bool loginSent, unsigned answerMode) {
  const std::string upper = quillet::UpperCaseCopy(message);
  const std::string field = quillet::ExtractChallenge(upper);
  const std::string answers[] = {field, field + "0", std::string(), "1F6F08EF30991A5EAC0C"};
  const std::string& expected = answers[answerMode];
  const LoginVerdict verdict = quillet::JudgeLoginMessage(message, loginSent, expected);

  const bool verifiedWord = Contains(upper, "LOGIN VERIFIED") && !Contains(upper, "FAILED");
  if (verdict.kind == LoginMessageKind::kVerified) {
    Require(verifiedWord && loginSent && !expected.empty() && field == expected);
  }
  if (answerMode == 1 || answerMode == 2 || !loginSent) {
    Require(verdict.kind != LoginMessageKind::kVerified);
  }
  Require(verdict.challenge == field);

  if (verdict.keyRead) {
    Require(KeyLayoutHolds(verdict.keyBlob, verdict.keyBits));
    const size_t dc1 = upper.find(quillet::kDc1);
    const size_t dc2 = upper.find(quillet::kDc2, dc1);
    Require(dc1 != std::string::npos && dc2 != std::string::npos);
    const std::string hex = upper.substr(dc1 + 1, dc2 - dc1 - 1);
    Require(hex.size() == 2 * verdict.keyBlob.size());
    for (size_t i = 0; i < verdict.keyBlob.size(); ++i) {
      if (quillet::IsUpperHexDigit(hex[2 * i]) && quillet::IsUpperHexDigit(hex[2 * i + 1])) {
        Require(quillet::HexPairToByte(hex[2 * i], hex[2 * i + 1]) == verdict.keyBlob[i]);
      }
    }
  } else {
    Require(verdict.keyBlob.empty() && verdict.keyBits == 0);
  }

  if (!verdict.document.empty()) {
    Require(verdict.kind == LoginMessageKind::kRefused && verdict.document.size() >= 2);
    const size_t stx = message.find(quillet::kStx);
    Require(stx != std::string::npos && message.compare(stx + 1, std::string::npos,
                                                        verdict.document) == 0);
  }
  if (verdict.kind == LoginMessageKind::kRefused) Require(Contains(upper, "FAILED"));

  const LoginVerdict raised = quillet::JudgeLoginMessage(upper, loginSent, expected);
  Require(raised.kind == verdict.kind && raised.challenge == verdict.challenge);
  Require(raised.keyRead == verdict.keyRead && raised.keyBlob == verdict.keyBlob);
  Require(raised.document == quillet::UpperCaseCopy(verdict.document));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = 1 + 4 * static_cast<size_t>(data[0]);
  const size_t splits = data[1] & 0x07;
  const bool loginSent = (data[1] & 0x08) != 0;
  const unsigned answerMode = (data[1] >> 4) & 0x03;
  size_t at = 2;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < splits && at < size; ++i) pieces.push_back(data[at++]);
  const std::string stream(reinterpret_cast<const char*>(data) + at, size - at);

  CheckReader(stream, pieces, limit);
  CheckIncoming(stream, pieces);
  // The login judges its first message without the ETX, with what followed it in the same read.
  std::string message = stream;
  const size_t etx = message.find(quillet::kEtx);
  if (etx != std::string::npos) message.erase(etx, 1);
  CheckLogin(message, loginSent, answerMode);
  return 0;
}
