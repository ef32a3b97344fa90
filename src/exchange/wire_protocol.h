// The payment-server wire protocol: its control characters and the messages the control builds.
#pragma once

#include <cstddef>
#include <string>

#include "core/control_chars.h"
#include "exchange/message_limits.h"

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
// the hex fields go out verbatim.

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

}  // namespace quillet
