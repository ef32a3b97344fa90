// How long a server message may grow before the client gives the server up.
#pragma once

#include <cstddef>
#include <string>

namespace quillet {

// The longest server message the client reads without its ETX: during the login (greeting,
// verification, refusal) and as the reply or a progress message. A server that sends more
// without ending its message is broken; the client gives it up (3007) instead of holding what
// it sends without end. A greeting is a few hundred bytes and a reply a document of a few kB.
inline constexpr size_t kMaxLoginMessageBytes = 64 * 1024;
inline constexpr size_t kMaxReplyMessageBytes = 8 * 1024 * 1024;

// What the response says when a server's message passed its limit.
std::string OverlongMessageText(size_t limit);

}  // namespace quillet
