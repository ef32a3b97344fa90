// The pings on ServerLink against loopback peers: what counts as a server that is up.
#include "exchange/server_link.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "exchange/cmd_response_record.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/scripted_pump.h"

namespace quillet {
namespace {

using testing::LoopbackPeer;
using testing::PeerMode;
using testing::ScriptedPump;

// A server that takes the connection and drops it before the liveness test is not counted, and
// the next server of the list is still tried. The connect's passes wait until the dropping peer
// has closed, so the close is there when the liveness test looks.
TEST(ServerLinkPing, ServerThatDropsTheConnectionAtOnceIsNotCounted) {
  LoopbackPeer dropping(PeerMode::kClosing, "127.0.0.1");
  LoopbackPeer listening(PeerMode::kListening, "127.0.0.2", dropping.Port());
  ServerList servers = {"127.0.0.1", "127.0.0.2"};
  ServerLink link(servers);
  ScriptedPump pump;
  int dropsExpected = 1;
  pump.onPass = [&](int) {
    for (int i = 0; i < 200 && dropping.Closed() < dropsExpected; ++i) Sleep(10);
  };
  CancelFlag cancel{false};
  const CmdResponseRecord all = link.PingAll(dropping.Port(), cancel, false, 5, pump);
  EXPECT_EQ(all.VornReturnCode, "000000");
  EXPECT_EQ(all.TextResponse, "1 Server(s) Active.");
  EXPECT_EQ(dropping.Closed(), 1) << "the dropping server was tried";

  dropsExpected = 2;
  const CmdResponseRecord one =
      link.PingOne("127.0.0.1", dropping.Port(), cancel, false, 5, pump);
  EXPECT_EQ(one.TextResponse, "0 Server(s) Active.");
  EXPECT_EQ(dropping.Closed(), 2);
}

}  // namespace
}  // namespace quillet
