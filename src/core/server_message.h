// The payment server's messages: their control characters and limits, the messages the client
// builds, and the reading of the server's login messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/control_chars.h"

namespace quillet {

// Control characters that frame every message. There are no lengths, no escapes and no
// checksums: fields are found by these delimiters and every message ends at its ETX. STX
// (header | payload), ETX (the end of every message, both ways) and FS (opens every client
// message after the trace text) are core/control_chars.h's; these are the server link's own.
inline constexpr char kDc1 = 0x11;  // opens a key or challenge field
inline constexpr char kDc2 = 0x12;  // closes the DC1 field
inline constexpr char kRs = 0x1E;   // opens a challenge answer
inline constexpr char kUs = 0x1F;   // closes the RS field

// The messages of one connection, in the order they cross it ([..] is optional, hex is two
// upper-case characters per byte):
//
//  # | from   | when                 | layout
//  --+--------+----------------------+----------------------------------------------------------
//  1 | server | greeting             | text with CONNECTED [RS challenge-hex US]
//    |        |                      |   DC1 PUBLICKEYBLOB-hex DC2 ETX
//  2 | client | login                | FS [RS answer-hex US] DC1 client-challenge-hex DC2
//    |        |                      |   password ETX
//  3 | server | login accepted       | text with LOGIN VERIFIED RS answer-hex US ETX
//  4 | server | login refused        | text with FAILED STX response-document ETX
//  5 | client | request              | trace FS "200" STX body-hex DC1 SIMPLEBLOB-hex DC2 ETX
//  6 | server | progress (any count) | text with "Queued" or "Login Verified" ETX
//  7 | client | abort (per cancel)   | trace FS "A00" STX "ABORT REQUEST" ETX
//  8 | server | reply                | header STX payload ETX; a second character "2" (FS "200")
//    |        |                      |   marks the payload as the enciphered document in hex
//
// The server may place the keywords of 1, 3 and 4 anywhere in its message, in any letter case;
// the progress keywords of 6 are matched in their exact case. The password, the trace text and
// the hex fields go out verbatim. Messages 1, 3 and 4 are read by JudgeLoginMessage below,
// 6 and 8 by ReplyReader (core/reply_reader.h).

// The longest server message the client reads without its ETX: during the login (greeting,
// verification, refusal) and as the reply or a progress message. A server that sends more
// without ending its message is broken; the client gives it up (3007) instead of holding what
// it sends without end. A greeting is a few hundred bytes and a reply a document of a few kB.
inline constexpr size_t kMaxLoginMessageBytes = 64 * 1024;
inline constexpr size_t kMaxReplyMessageBytes = 8 * 1024 * 1024;

// What the response says when a server's message passed its limit.
std::string OverlongMessageText(size_t limit);

// Message 2. The RS..US part appears only when the server asked a challenge (answer not empty).
std::string BuildLoginMessage(const std::string& answer, const std::string& clientChallenge,
                              const std::string& password);

// Message 5: the request body enciphered with the session key, and that key wrapped for the server.
std::string BuildRequestMessage(const std::string& traceText, const std::string& bodyHex,
                                const std::string& exportedKeyHex);

// Message 7, sent once for every cancel seen while the reply is awaited.
std::string BuildAbortMessage(const std::string& traceText);

// The text of a server message as it comes in, read by read. Only the bytes of each read are
// searched for the ETX that ends the message: the text before them was searched already, so a
// peer that streams without an ETX costs time in proportion to what it sent, not to its square.
class IncomingMessage {
 public:
  // Appends the bytes; the position in Text() of the first ETX among them, or npos.
  size_t Append(const char* bytes, size_t count);
  std::string& Text() { return text_; }
  // How many bytes the ETX search has looked at so far.
  size_t Searched() const { return searched_; }

 private:
  std::string text_;
  size_t searched_ = 0;
};

// Copy of 8-bit text with a-z raised to A-Z; the keyword tests look at such a copy.
std::string UpperCaseCopy(const std::string& text);

// The text between the first RS and the first US after it; empty if either is missing. In a
// greeting it is the server's challenge, in a verification the server's answer to the client's.
std::string ExtractChallenge(const std::string& message);

// The sizes of server key the client takes.
inline constexpr uint32_t kMinServerKeyBits = 384;
inline constexpr uint32_t kMaxServerKeyBits = 16384;

// Whether bytes are an RSA key-exchange public key, whole, as the platform's provider lays it
// out (little-endian, the same for 32-bit and 64-bit callers):
//
//   offset | bytes | field
//   -------+-------+---------------------------------------------------
//        0 |     1 | blob type: 6, PUBLICKEYBLOB
//        1 |     1 | version (not looked at)
//        2 |     2 | reserved (not looked at)
//        4 |     4 | key algorithm: 0x0000A400, RSA key exchange
//        8 |     4 | magic: "RSA1", a public key
//       12 |     4 | modulus length in bits, a multiple of 8 in 384..16384
//       16 |     4 | public exponent
//       20 |  n/8  | the modulus (more bytes after it are not looked at)
//
// true with bits set to that length when it is; bits is unspecified otherwise. Anything else is
// refused before a provider sees it: Wine's faults when asked to wrap a key with, say, a
// symmetric key blob.
bool IsRsaPublicKeyBlob(const std::vector<unsigned char>& blob, uint32_t& bits);

// The PUBLICKEYBLOB of a server message: the even-length hex between the first DC1 and the first
// DC2 after it, decoded. true with blob and its modulus size in bits when it is an RSA
// key-exchange public key of a size the client takes; false with both emptied otherwise.
bool ReadServerKeyBlob(const std::string& message, std::vector<unsigned char>& blob,
                       uint32_t& bits);

// What one complete server message of the login is, by its keywords in any letter case: FAILED
// before LOGIN VERIFIED before CONNECTED, whichever it holds first in that order, or none.
enum class LoginMessageKind {
  kOther,       // none of the keywords: skipped
  kRefused,     // FAILED: the server refuses, with its own document or without
  kVerified,    // LOGIN VERIFIED with the answer the client expects to its challenge
  kWrongAnswer, // LOGIN VERIFIED after the login, with another answer or none
  kUnasked,     // LOGIN VERIFIED before the login, or with no answer to expect
  kGreeting,    // CONNECTED: the server's challenge and key
};

// The reading of one login message. The fields are read from the message's upper-case copy,
// as the keywords are; only the refusal document keeps the case it was written in.
struct LoginVerdict {
  LoginMessageKind kind = LoginMessageKind::kOther;
  // kRefused: the text after the first STX, when there are at least two characters; else empty.
  std::string document;
  // ExtractChallenge of the message: the server's challenge in a greeting.
  std::string challenge;
  // ReadServerKeyBlob of the message: the greeting's key, when its layout holds.
  bool keyRead = false;
  std::vector<unsigned char> keyBlob;
  uint32_t keyBits = 0;
};

// Reads message, one complete server message of the login without its ETX. loginSent says
// whether the login (message 2) went out; expectedAnswer is the answer to the client's challenge
// it carried, empty when there is none. An empty answer never verifies the server.
LoginVerdict JudgeLoginMessage(const std::string& message, bool loginSent,
                               const std::string& expectedAnswer);

}  // namespace quillet
