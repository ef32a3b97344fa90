// Tests of ClientSocket against loopback peers: connect, liveness, resolving and dotted addresses.
#include "exchange/client_socket.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "exchange/cmd_response_record.h"
#include "exchange/elapsed_ticks.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/scripted_pump.h"
#include "tests/support/return_code_print.h"

namespace quillet {
namespace {

using testing::Eventually;
using testing::LoopbackPeer;
using testing::PeerMode;
using testing::ScriptedPump;

// Must be a dotted address: the NameNotAddress row expects Connect to fail when it is given
// localhost.
constexpr char kLoopback[] = "127.0.0.1";

// One failing Connect per row: mode shapes the peer, cancelSet is the flag's value on entry, and
// wantCode is what Connect must leave in its code argument.
struct ConnectCase {
  const char* name;
  PeerMode mode;
  std::string host;  // empty: the loopback address
  int timeoutSeconds;
  bool cancelSet;
  ReturnCode wantCode;
  // GoogleTest prints a failing row through this operator, so the message shows the case name and
  // not the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const ConnectCase& c) {
    return os << c.name;
  }
};

class ConnectOutcome : public ::testing::TestWithParam<ConnectCase> {};

// One ClientSocket goes through a failing Connect, a liveness check and a Connect that must
// succeed. The last step matters because an object that still holds a connection refuses with
// kSocketInUse, as the SecondConnect test shows.
TEST_P(ConnectOutcome, GivesItsCodeAndLeavesNoSocket) {
  const ConnectCase& c = GetParam();
  LoopbackPeer peer(c.mode);
  ClientSocket link;
  ScriptedPump pump;
  CancelFlag cancel = c.cancelSet;
  // Starts as kSuccess, which no row expects, so a Connect that returns false without setting the
  // code fails the comparison.
  ReturnCode code = ReturnCode::kSuccess;
  const int limit = c.timeoutSeconds;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(link.Connect(c.host.empty() ? kLoopback : c.host, peer.Port(), code, cancel,
                            pump, limit));
  EXPECT_EQ(code, c.wantCode);
  // Holds for both kinds of row: a flag that starts false must not be raised, and one that starts
  // true must be cleared.
  EXPECT_FALSE(cancel) << "a cancel that was acted on is cleared";
  // A refusal is final as soon as it is seen; the limit is for peers that do not answer.
  if (c.timeoutSeconds >= 60) {
    // Ticks are milliseconds, so this is 30 seconds against a limit of 120. RefusedPort and the
    // two cancel rows come here; a Connect that sat out its limit would fail.
    EXPECT_LT(ElapsedTicks(start, GetTickCount()), 30000u);
  }
  EXPECT_FALSE(link.IsConnected());

  // Nothing was left open: the same object connects to a peer that accepts.
  LoopbackPeer good;
  CancelFlag noCancel = false;
  EXPECT_TRUE(link.Connect(kLoopback, good.Port(), code, noCancel, pump, 5)) << code;
}

// The padded host is 9 + 27 = 36 characters and must be refused although its peer is listening.
// CancelSetAndPeerRefusing has two reasons to fail and fixes which one wins: kCancelled. The row
// names become parts of test names, so keep them unique and to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ClientSocket, ConnectOutcome,
    ::testing::Values(
        ConnectCase{"RefusedPort", PeerMode::kRefusing, "", 120, false,
                    ReturnCode::kConnectFailed},
        ConnectCase{"NameNotAddress", PeerMode::kListening, "localhost", 1, false,
                    ReturnCode::kConnectFailed},
        ConnectCase{"HostTooLongForItsField", PeerMode::kListening,
                    "127.0.0.1" + std::string(27, ' '), 5, false, ReturnCode::kConnectFailed},
        ConnectCase{"TimeoutZeroEndsAtFirstPass", PeerMode::kHanging, "", 0, false,
                    ReturnCode::kConnectFailed},
        ConnectCase{"HangingPeerUntilTheLimit", PeerMode::kHanging, "", 1, false,
                    ReturnCode::kConnectFailed},
        ConnectCase{"CancelAlreadySet", PeerMode::kHanging, "", 120, true,
                    ReturnCode::kCancelled},
        ConnectCase{"CancelSetAndPeerRefusing", PeerMode::kRefusing, "", 120, true,
                    ReturnCode::kCancelled}),
    [](const ::testing::TestParamInfo<ConnectCase>& test) { return test.param.name; });

// The refusal must not disturb the open connection, so traffic to the first peer is checked after
// the second Connect has failed.
TEST(ClientSocket, SecondConnectIsRefusedAndTheFirstStillWorks) {
  LoopbackPeer first;
  LoopbackPeer second;
  ClientSocket link;
  ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  ASSERT_TRUE(link.Connect(kLoopback, first.Port(), code, cancel, pump, 5)) << code;
  // Kept until the end of the test, because the bytes sent later are read from this side.
  ScopedSocket accepted = first.Accept();
  ASSERT_TRUE(accepted);

  EXPECT_FALSE(link.Connect(kLoopback, second.Port(), code, cancel, pump, 5));
  EXPECT_EQ(code, ReturnCode::kSocketInUse);

  ASSERT_TRUE(link.IsConnected());
  EXPECT_EQ(link.Send("ping", 0), 4) << "length 0 sends up to the NUL";
  // Zero-filled and longer than the four bytes expected, since recv adds no terminator and the
  // string comparison needs one.
  char buffer[8] = {};
  EXPECT_EQ(recv(accepted.get(), buffer, sizeof buffer, 0), 4);
  EXPECT_STREQ(buffer, "ping");
}

// Has the signature of WSAStartup; passing it to the ClientSocket constructor simulates a machine
// where Winsock cannot start.
int WSAAPI FailingStartup(WORD, LPWSADATA) { return WSASYSNOTREADY; }

// Construction itself reports nothing: the failed startup shows as IsStarted being false and as
// the code from Connect.
TEST(ClientSocket, WithoutWinsockEveryConnectGives3008) {
  LoopbackPeer peer;
  ClientSocket link(&FailingStartup);
  ScriptedPump pump;
  CancelFlag cancel = false;
  ReturnCode code = ReturnCode::kSuccess;
  EXPECT_FALSE(link.IsStarted());
  EXPECT_FALSE(link.Connect(kLoopback, peer.Port(), code, cancel, pump, 5));
  EXPECT_EQ(code, ReturnCode::kTcpInitFailed);
  EXPECT_FALSE(peer.Accept(50)) << "no socket may be made";
}

// While the pump has a Cancel button (the dialog's window exists) only a press of it counts, not
// the caller's flag; once the button is gone the flag counts again.
TEST(ClientSocket, WithACancelButtonOnlyItsPressCounts) {
  // The first attempt must succeed while the two later ones must be kept waiting, hence one
  // accepting and one hanging peer.
  LoopbackPeer accepting;
  LoopbackPeer hanging(PeerMode::kHanging);
  ReturnCode code = ReturnCode::kSuccess;

  // One flag serves all three parts: ignored in the first, still set when the second begins,
  // cleared by the press there, then set again for the third.
  CancelFlag cancel = true;
  ScriptedPump withButton(true);
  ClientSocket ignoresFlag;
  EXPECT_TRUE(ignoresFlag.Connect(kLoopback, accepting.Port(), code, cancel, withButton, 5))
      << code;
  EXPECT_TRUE(cancel) << "the flag is not the dialog's business";

  ScriptedPump pressed(true);
  // The caller's flag is already true here, so a Connect that listened to it would stop in an
  // earlier pass than the third.
  pressed.pressAtPass = 3;
  ClientSocket clicked;
  EXPECT_FALSE(clicked.Connect(kLoopback, hanging.Port(), code, cancel, pressed, 120));
  EXPECT_EQ(code, ReturnCode::kCancelled);
  EXPECT_EQ(pressed.passes, 3) << "the press ends the wait in its own pass";
  EXPECT_FALSE(cancel);

  // The dialog's window destroyed by other code mid-wait: the host's cancel must be heard.
  cancel = true;
  ScriptedPump buttonGone(true);
  // Passes 1 to 5 have the button and ignore the flag that is set; pass 6 is the first without it
  // and ends the wait.
  buttonGone.buttonGoneAfterPass = 5;
  ClientSocket deafBefore;
  EXPECT_FALSE(deafBefore.Connect(kLoopback, hanging.Port(), code, cancel, buttonGone, 120));
  EXPECT_EQ(code, ReturnCode::kCancelled);
  EXPECT_EQ(buttonGone.passes, 6) << "the flag counts in the first pass without a button";
  EXPECT_FALSE(cancel) << "and is cleared when acted on";
}

// A link connected to a loopback peer, and the peer's end of it.
struct ConnectedLink {
  void Open() {
    ScriptedPump pump;
    CancelFlag cancel = false;
    ReturnCode code = ReturnCode::kSuccess;
    ASSERT_TRUE(link.Connect(kLoopback, peer.Port(), code, cancel, pump, 5)) << code;
    accepted = peer.Accept();
    ASSERT_TRUE(accepted);
  }

  LoopbackPeer peer;
  ClientSocket link;
  ScopedSocket accepted;
};

// What the peer does, and what IsConnected must say about it afterwards.
struct LivenessCase {
  const char* name;
  const char* sent;  // sent by the peer first (may be empty)
  // kCloseInOrder lets go of the accepted socket, kReset goes through ResetConnection, and
  // kStayOpen does nothing to it.
  enum { kStayOpen, kCloseInOrder, kReset } then;
  // True even for a peer that has closed, as long as its bytes are still unread.
  bool wantConnected;
  friend std::ostream& operator<<(std::ostream& os, const LivenessCase& c) {
    return os << c.name;
  }
};

class Liveness : public ::testing::TestWithParam<LivenessCase> {};

TEST_P(Liveness, VerdictLeavesQueuedBytesUnread) {
  const LivenessCase& c = GetParam();
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  ClientSocket& link = connected.link;
  ScopedSocket& accepted = connected.accepted;
  ASSERT_TRUE(link.IsConnected()) << "a fresh connection is alive";

  const std::string sent = c.sent;
  ASSERT_TRUE(testing::SendAll(accepted.get(), sent));
  if (c.then == LivenessCase::kCloseInOrder) accepted.reset();
  if (c.then == LivenessCase::kReset) testing::ResetConnection(accepted);

  if (!sent.empty()) {
    ASSERT_TRUE(Eventually([&] { return link.DataAvailable(); }));
  }
  if (c.wantConnected) {
    // Give a close or reset time to arrive, then the verdict must still be "alive".
    Sleep(50);
    EXPECT_TRUE(link.IsConnected());
  } else {
    EXPECT_TRUE(Eventually([&] { return !link.IsConnected(); }));
  }
  if (!sent.empty() && c.then != LivenessCase::kReset) {
    char buffer[64] = {};
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), static_cast<int>(sent.size()));
    EXPECT_EQ(std::string(buffer), sent) << "the peeked byte stays queued";
  }
}

// IdlePeer and ClosedInOrder both have nothing queued and differ only in the close: silence alone
// must not count as a lost connection.
INSTANTIATE_TEST_SUITE_P(
    ClientSocket, Liveness,
    ::testing::Values(LivenessCase{"IdlePeer", "", LivenessCase::kStayOpen, true},
                      LivenessCase{"UnreadData", "abc", LivenessCase::kStayOpen, true},
                      LivenessCase{"UnreadDataThenClose", "abc", LivenessCase::kCloseInOrder, true},
                      LivenessCase{"ClosedInOrder", "", LivenessCase::kCloseInOrder, false},
                      LivenessCase{"Reset", "", LivenessCase::kReset, false}),
    [](const ::testing::TestParamInfo<LivenessCase>& test) { return test.param.name; });

// What the peer sends and how it ends, read the way the waits read: a sleep between passes,
// then DataAvailable, Receive and IsConnected. Every byte must come, in order, whatever the split
// of the reads, and the verdict must follow the peer's end.
struct ReadingCase {
  const char* name;
  size_t bytes;     // sent by the peer at once
  int readSize;     // the capacity of each Receive
  bool closeAfter;  // the peer closes in order after the bytes; otherwise it stays open
  friend std::ostream& operator<<(std::ostream& os, const ReadingCase& c) {
    return os << c.name;
  }
};

class ReadingAsTheWaitsDo : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingAsTheWaitsDo, GetsEveryByteThenTheVerdict) {
  const ReadingCase& c = GetParam();
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  ClientSocket& link = connected.link;
  ScopedSocket& accepted = connected.accepted;

  std::string sent(c.bytes, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(testing::SendAll(accepted.get(), sent));
  if (c.closeAfter) accepted.reset();

  std::string received;
  std::string buffer(static_cast<size_t>(c.readSize), '\0');
  bool alive = true;
  const DWORD start = GetTickCount();
  // Bounded only so that a wait that never wakes fails the test instead of hanging it.
  while (ElapsedTicks(start, GetTickCount()) < 10000) {
    link.SleepUntilActivity(nullptr, 1000);
    if (link.DataAvailable()) {
      const int count = link.Receive(&buffer[0], c.readSize);
      if (count > 0) received.append(buffer.data(), static_cast<size_t>(count));
    }
    alive = link.IsConnected();
    if (!alive || (!c.closeAfter && received.size() == sent.size())) break;
  }
  EXPECT_EQ(received.size(), sent.size()) << "every byte, before the verdict";
  EXPECT_TRUE(received == sent) << "in order";
  EXPECT_EQ(alive, !c.closeAfter) << "alive while the peer stays, over once it closed";
}

INSTANTIATE_TEST_SUITE_P(
    ClientSocket, ReadingAsTheWaitsDo,
    ::testing::Values(ReadingCase{"OneMessageThenClose", 40, 1023, true},
                      ReadingCase{"OneMessageStaysOpen", 40, 1023, false},
                      ReadingCase{"ExactlyOneReadThenClose", 1023, 1023, true},
                      ReadingCase{"ManyReadsThenClose", 300000, 1023, true},
                      ReadingCase{"ManySmallReadsStaysOpen", 5000, 7, false}),
    [](const ::testing::TestParamInfo<ReadingCase>& test) { return test.param.name; });

// What reading as the waits do found: a pass is a sleep, DataAvailable and Receive, then
// IsConnected, until the verdict says the connection is over.
struct PassesRead {
  std::string received;
  int lastBytesPass = -1;  // the pass whose Receive got the last bytes
  int verdictPass = -1;    // the pass whose IsConnected said the connection was over
  bool sleptToLimit = false;
};

// Reads link as the waits do until the verdict, with a sleep that ends only for news or after
// limit ms; the peer has sent and ended before, so no sleep should ever need its limit.
PassesRead ReadUntilTheVerdict(ClientSocket& link, int readSize, DWORD limit = 10000) {
  PassesRead read;
  std::string buffer(static_cast<size_t>(readSize), '\0');
  for (int pass = 0; pass < 1000; ++pass) {
    if (!link.SleepUntilActivity(nullptr, limit)) read.sleptToLimit = true;
    if (link.DataAvailable()) {
      const int count = link.Receive(&buffer[0], readSize);
      if (count > 0) {
        read.received.append(buffer.data(), static_cast<size_t>(count));
        read.lastBytesPass = pass;
      }
    }
    if (!link.IsConnected()) {
      read.verdictPass = pass;
      break;
    }
    if (read.sleptToLimit) break;
  }
  return read;
}

// The peer's last bytes and its end arrive together, before the client looks: the close (or the
// reset) signals nothing after the bytes' news, so the reads themselves must tell it, in the
// pass that takes the last bytes (a reset in the first pass that sees it), never at a limit.
struct EndWithTheBytesCase {
  const char* name;
  size_t bytes;
  int readSize;
  bool reset;  // the peer resets; otherwise it closes in order
  friend std::ostream& operator<<(std::ostream& os, const EndWithTheBytesCase& c) {
    return os << c.name;
  }
};

class EndWithTheLastBytes : public ::testing::TestWithParam<EndWithTheBytesCase> {};

TEST_P(EndWithTheLastBytes, IsHeardAtOnce) {
  const EndWithTheBytesCase& c = GetParam();
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  std::string sent(c.bytes, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(testing::SendAll(connected.accepted.get(), sent));
  if (c.reset) {
    testing::ResetConnection(connected.accepted);
  } else {
    connected.accepted.reset();
  }

  const PassesRead read = ReadUntilTheVerdict(connected.link, c.readSize);
  EXPECT_FALSE(read.sleptToLimit) << "every sleep ended for news";
  ASSERT_GE(read.verdictPass, 0) << "the connection was found over";
  if (c.reset) {
    // What a reset overtakes the platform may drop; what came is the start, in order.
    EXPECT_EQ(sent.compare(0, read.received.size(), read.received), 0);
  } else {
    EXPECT_TRUE(read.received == sent) << "every byte, in order, before the verdict";
    EXPECT_EQ(read.verdictPass, read.lastBytesPass) << "in the pass of the last bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ClientSocket, EndWithTheLastBytes,
    ::testing::Values(EndWithTheBytesCase{"CloseWithOneMessage", 40, 1023, false},
                      EndWithTheBytesCase{"CloseWithAnExactRead", 1023, 1023, false},
                      EndWithTheBytesCase{"CloseWithManyReads", 20000, 1023, false},
                      EndWithTheBytesCase{"ResetMidMessage", 40, 1023, true},
                      EndWithTheBytesCase{"ResetMidManyReads", 20000, 1023, true}),
    [](const ::testing::TestParamInfo<EndWithTheBytesCase>& test) { return test.param.name; });

// Bytes a look took before the caller read them (DataAvailable, IsConnected) are handed out
// first, then what came after them, whatever the size of the reads; while they are unread the
// connection is alive, though the peer closed.
TEST(ClientSocket, BytesTakenEarlyComeFirst) {
  for (const int readSize : {3, 1023}) {
    ConnectedLink connected;
    ASSERT_NO_FATAL_FAILURE(connected.Open());
    ClientSocket& link = connected.link;
    ASSERT_TRUE(testing::SendAll(connected.accepted.get(), "first"));
    ASSERT_TRUE(Eventually([&] { return link.DataAvailable(); }));
    ASSERT_TRUE(testing::SendAll(connected.accepted.get(), "second"));
    connected.accepted.reset();
    // The peer's end is in; the bytes before it are not yet read.
    EXPECT_TRUE(link.IsConnected()) << readSize;
    EXPECT_TRUE(link.DataAvailable()) << readSize;

    const PassesRead read = ReadUntilTheVerdict(link, readSize);
    EXPECT_EQ(read.received, "firstsecond") << readSize << ": nothing lost or reordered";
    EXPECT_FALSE(read.sleptToLimit) << readSize;
    EXPECT_EQ(read.verdictPass, read.lastBytesPass) << readSize;
  }
}

// A sleep on a connection ends for its news, not for its time, when the peer ends it.
TEST(ClientSocket, SleepWakesForThePeersEnd) {
  for (const bool reset : {false, true}) {
    ConnectedLink connected;
    ASSERT_NO_FATAL_FAILURE(connected.Open());
    ClientSocket& link = connected.link;
    ScopedSocket& accepted = connected.accepted;
    ASSERT_TRUE(link.IsConnected());
    if (reset) {
      testing::ResetConnection(accepted);
    } else {
      accepted.reset();
    }
    bool woke = false;
    int passes = 0;
    do {
      woke = link.SleepUntilActivity(nullptr, 30000);
    } while (link.IsConnected() && ++passes < 10);
    EXPECT_TRUE(woke) << (reset ? "reset" : "closed in order") << ": woke for the news";
    EXPECT_FALSE(link.IsConnected()) << (reset ? "reset" : "closed in order");
  }
}

// A send larger than the platform takes at once waits for room and sends all of it, as the
// request's send always has; one that may not wait (as within a pumping wait) gives what fitted.
TEST(ClientSocket, SendWaitsForRoom) {
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  ClientSocket& link = connected.link;
  ScopedSocket& accepted = connected.accepted;

  // Far more than the two ends' buffers hold while the peer reads nothing.
  const std::string big(64u << 20, 'x');
  const int partial = link.Send(big, 0);
  EXPECT_GT(partial, 0) << "what fitted went";
  EXPECT_LT(partial, static_cast<int>(big.size())) << "the rest was not waited for";

  // The peer reads everything: what is left, sent without a limit, goes whole.
  std::atomic<size_t> read{0};
  const size_t expected = big.size();
  std::thread reader([&] {
    char chunk[65536];
    while (read < expected) {
      const int count = recv(accepted.get(), chunk, sizeof chunk, 0);
      if (count <= 0) return;
      read += static_cast<size_t>(count);
    }
  });
  const int rest = static_cast<int>(big.size()) - partial;
  EXPECT_EQ(link.Send(big.data() + partial, rest), rest) << "all of it, once there is room";
  reader.join();
  EXPECT_EQ(read, expected) << "the peer got every byte";
  EXPECT_TRUE(link.IsConnected());
}

// A message that must go whole and is cut short by the peer's end is a failed send, not the
// part that went: a request cut short is no request.
TEST(ClientSocket, AWholeSendCutShortFails) {
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  ClientSocket& link = connected.link;
  ScopedSocket& accepted = connected.accepted;

  // The peer takes a little, then resets the connection while the rest is still to go.
  std::thread resetter([&] {
    char chunk[4096];
    recv(accepted.get(), chunk, sizeof chunk, 0);
    const linger abrupt = {1, 0};
    setsockopt(accepted.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abrupt),
               sizeof abrupt);
    accepted.reset();
  });
  const std::string big(64u << 20, 'x');
  EXPECT_EQ(link.Send(big), SOCKET_ERROR);
  resetter.join();
}

// Once every byte the peer sent is read and a recv found the socket empty, a silent peer is no
// news: the waits between passes sleep to their limit, as they did when each wake asked for the
// network events, whatever woke the last one (bytes, room after a send that found none).
TEST(ClientSocket, ASilentPeerIsNoNewsOnceEverythingIsRead) {
  const struct {
    const char* name;
    bool sendFirst;  // the client sends (and reads the peer's answer) before the silence
  } cases[] = {{"AfterTheBytes", false}, {"AfterASendAndTheBytes", true}};
  for (const auto& c : cases) {
    ConnectedLink connected;
    ASSERT_NO_FATAL_FAILURE(connected.Open());
    ClientSocket& link = connected.link;
    if (c.sendFirst) {
      ASSERT_EQ(link.Send("request"), 7) << c.name;
    }
    ASSERT_TRUE(testing::SendAll(connected.accepted.get(), "answer")) << c.name;
    std::string received;
    char buffer[64];
    for (int pass = 0; pass < 1000 && received.size() < 6; ++pass) {
      link.SleepUntilActivity(nullptr, 1000);
      if (link.DataAvailable()) {
        const int count = link.Receive(buffer, sizeof buffer);
        if (count > 0) received.append(buffer, static_cast<size_t>(count));
      }
      ASSERT_TRUE(link.IsConnected()) << c.name;
    }
    ASSERT_EQ(received, "answer") << c.name;

    // The pass after the last bytes may still ask recv once; after that nothing is to come.
    int wokeForNews = 0;
    for (int pass = 0; pass < 20; ++pass) {
      if (link.SleepUntilActivity(nullptr, 10)) ++wokeForNews;
      EXPECT_FALSE(link.DataAvailable()) << c.name;
      EXPECT_TRUE(link.IsConnected()) << c.name;
    }
    EXPECT_LE(wokeForNews, 1) << c.name << ": the sleeps ended for news that was none";
  }
}

// The rest of a message that did not fit goes as room comes, sent the way the reply wait sends
// an abort's rest: a sleep, a look for bytes, a send of what the platform takes at once. The room
// wakes the sleep; once all went and the peer is silent, nothing more does.
TEST(ClientSocket, TheRestGoesAsRoomComesThenTheSleepsRest) {
  ConnectedLink connected;
  ASSERT_NO_FATAL_FAILURE(connected.Open());
  ClientSocket& link = connected.link;
  ScopedSocket& accepted = connected.accepted;

  const std::string big(16u << 20, 'x');
  std::atomic<size_t> read{0};
  std::thread reader([&] {
    char chunk[65536];
    while (read < big.size()) {
      const int count = recv(accepted.get(), chunk, sizeof chunk, 0);
      if (count <= 0) return;
      read += static_cast<size_t>(count);
    }
  });
  size_t sent = 0;
  bool sleptToLimit = false;
  for (int pass = 0; pass < 100000 && sent < big.size(); ++pass) {
    const int count = link.Send(big.data() + sent, static_cast<int>(big.size() - sent), 0);
    if (count > 0) sent += static_cast<size_t>(count);
    if (sent == big.size()) break;
    if (!link.SleepUntilActivity(nullptr, 5000)) sleptToLimit = true;
    EXPECT_FALSE(link.DataAvailable());
    if (!link.IsConnected()) {
      ADD_FAILURE() << "the connection ended while the peer read";
      break;
    }
  }
  // A send that stopped short must not leave the peer's reader waiting for the rest.
  if (sent < big.size()) link.Close();
  reader.join();
  EXPECT_EQ(sent, big.size()) << "all of it went";
  EXPECT_EQ(read, big.size()) << "the peer got every byte";
  EXPECT_FALSE(sleptToLimit) << "room woke every sleep";

  int wokeForNews = 0;
  for (int pass = 0; pass < 20; ++pass) {
    if (link.SleepUntilActivity(nullptr, 10)) ++wokeForNews;
    EXPECT_FALSE(link.DataAvailable());
    EXPECT_TRUE(link.IsConnected());
  }
  EXPECT_LE(wokeForNews, 1) << "the sleeps ended for news that was none";
}

TEST(ClientSocket, NeverConnectedIsNotConnected) {
  ClientSocket link;
  EXPECT_FALSE(link.IsConnected());
  link.Close();  // nothing open: harmless
  EXPECT_FALSE(link.IsConnected());
}

TEST(ClientSocket, ResolveHostAddressTakesTheHostAfterTheLastAt) {
  // Not used by name: its constructor starts Winsock, which the static resolver needs, so it has
  // to outlive the calls below.
  ClientSocket winsock;
  char plain[32] = {};
  ASSERT_EQ(ClientSocket::ResolveHostAddress("localhost", plain, sizeof plain), 0);
  EXPECT_TRUE(ClientSocket::IsDottedAddress(plain)) << plain;
  // With two at signs, cutting at the first would leave b@localhost; getting the same address as
  // plain shows that the last one counts.
  for (const char* name : {"user@localhost", "a@b@localhost"}) {
    char out[32] = {};
    EXPECT_EQ(ClientSocket::ResolveHostAddress(name, out, sizeof out), 0) << name;
    EXPECT_STREQ(out, plain) << name;
  }
}

// The resolver returns 0 on success and 1 when the text with its NUL does not fit, and then writes
// nothing.
TEST(ClientSocket, ResolveHostAddressKeepsToTheCapacity) {
  ClientSocket winsock;
  char resolved[32] = {};
  ASSERT_EQ(ClientSocket::ResolveHostAddress("127.0.0.1", resolved, sizeof resolved), 0);
  ASSERT_STREQ(resolved, "127.0.0.1");
  // Nine characters and the NUL make 10, so a capacity of 9 must fail and 10 must succeed.
  const size_t exact = std::strlen(resolved) + 1;

  char tight[16];
  // Filled with x so that any byte written by the refused call shows when all 16 are compared.
  std::memset(tight, 'x', sizeof tight);
  EXPECT_EQ(ClientSocket::ResolveHostAddress("127.0.0.1", tight, 8), 1);
  EXPECT_EQ(std::string(tight, sizeof tight), std::string(sizeof tight, 'x')) << "untouched";
  EXPECT_EQ(ClientSocket::ResolveHostAddress("127.0.0.1", tight, exact - 1), 1);
  EXPECT_EQ(ClientSocket::ResolveHostAddress("127.0.0.1", tight, exact), 0);
  EXPECT_STREQ(tight, "127.0.0.1");
}

// The whole text is judged, so a user part makes it false even though ResolveHostAddress would
// skip that part.
TEST(ClientSocket, IsDottedAddress) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"127.0.0.1", true},        {"10.20.30.40", true},  {"0.0.0.0", true},
      {"255.255.255.255", false},  // the all-ones address reads as INADDR_NONE
      {"localhost", false},       {"1.2.3.x", false},     {"user@10.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientSocket::IsDottedAddress(c.text), c.want) << c.text;
}

// With now at or above start the result is the plain difference. Below it, the result is one less
// than unsigned subtraction gives: 0xFFFFFFF0 to 0x10 is 0x20 by subtraction but 0x1F here, and 1
// to 0 gives 0xFFFFFFFE.
TEST(ElapsedTicks, CountsAcrossTheWrap) {
  const struct {
    DWORD start, now, want;
  } cases[] = {
      {1000, 1000, 0},
      {1000, 31000, 30000},
      {0xFFFFFFF0u, 0xFFFFFFFFu, 0x0F},
      {0xFFFFFFF0u, 0x00000010u, 0x1F},  // wrapped: one tick less, as every wait counts it
      {1, 0, 0xFFFFFFFEu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ElapsedTicks(c.start, c.now), c.want) << c.start << " -> " << c.now;
  }
}

}  // namespace
}  // namespace quillet
