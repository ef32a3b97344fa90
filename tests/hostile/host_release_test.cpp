// A host that lets the control go at awkward moments: from a handler run inside a synchronous
// request, while a threaded request it has cancelled still runs, and from inside EventResponse.
// The control must not crash, must answer as its rules say, must be deleted, and must leave the
// process holding what it held before.
#include "control/quillet_ctrl.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/notify_window.h"
#include "framework/com_object.h"
#include "security/passphrase_setting.h"
#include "tests/control/control_host.h"
#include "tests/control/control_test_support.h"
#include "tests/exchange/loopback.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/machine_passphrase.h"
#include "tests/support/process_figures.h"
#include "tests/support/worker_watch.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Field;
using testing::Host;
using testing::TransactionRequest;
using testing::WatchedCtrl;
using testing::HostTimer;
using testing::PumpUntil;

constexpr const char* kPassphrase = cipher_vectors::kPassphrase;
constexpr char kTrace[] = "lane 7";
constexpr DWORD kLimit = 15000;
constexpr char kAbortedText[] = "Aborted at the client's request";
// The measured part of a case runs this often, so that one object left per run shows above the
// slack: an object the platform may keep for itself from a thread or a socket it has just seen go.
constexpr int kMeasuredRuns = 3;
constexpr long kHandleSlack = 1;
constexpr long kGdiSlack = 1;
constexpr long kUserSlack = 1;



// A watched control whose workers a run can wait for before it measures.
class ReleasedCtrl : public WatchedCtrl {
 public:
  explicit ReleasedCtrl(DWORD* deletedOnThread) : WatchedCtrl(deletedOnThread) {
    seams.beginThread = &testing::WatchedBeginThread;
  }
};

std::string Code(const std::string& document) { return Field(document, "VornReturnCode"); }

PayServerScript AbortAnswering() {
  PayServerScript script;
  script.replyAfterAborts = 1;
  script.replyDocument = std::string("<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                                     "<TextResponse>") +
                         kAbortedText + "</TextResponse></CmdResponse></RStream>";
  return script;
}

PayServerScript NeverReplying() {
  PayServerScript script;
  script.reply = PayServerScript::Reply::kNone;
  return script;
}

std::unique_ptr<PayServer> Serve(const PayServerScript& script = {}) {
  auto server = std::make_unique<PayServer>();
  EXPECT_TRUE(server->Start(kPassphrase, script)) << server->GetErrorText();
  return server;
}

// Waits, without dispatching a message, until the server has the request.
bool ServerHasTheRequest(const PayServer& server) {
  return testing::Eventually([&] { return server.RequestsReceived() > 0; }, kLimit);
}

// Every worker gone, every posted message run: what the process holds now is what it keeps.
void Settle() {
  EXPECT_TRUE(testing::WaitForWorkers(kLimit)) << "a worker never ended";
  PumpUntil([] { return false; }, 100);
}

// Runs one case, first to let the platform make what it makes on first use, then measured: those
// runs must leave the handles, GDI and USER objects and the module's lock count as they were.
void ExpectNothingLeft(const std::string& name, const std::function<void()>& run) {
  run();
  Settle();
  const testing::ProcessFigures before = testing::MeasureProcess();
  const LONG locksBefore = ModuleLockCount();
  for (int i = 0; i < kMeasuredRuns; ++i) {
    run();
    Settle();
  }
  const testing::ProcessFigures after = testing::MeasureProcess();
  EXPECT_LE(after.handles.value - before.handles.value, kHandleSlack)
      << name << ": handles were " << before.handles.value << ", now " << after.handles.value;
  EXPECT_LE(after.gdiObjects.value - before.gdiObjects.value, kGdiSlack)
      << name << ": GDI objects were " << before.gdiObjects.value << ", now "
      << after.gdiObjects.value;
  EXPECT_LE(after.userObjects.value - before.userObjects.value, kUserSlack)
      << name << ": USER objects were " << before.userObjects.value << ", now "
      << after.userObjects.value;
  EXPECT_EQ(ModuleLockCount(), locksBefore) << name << ": a COM object of ours was left alive";
}

// Every test runs with the tests' settings of the prefix: the test passphrase as the machine's
// setting, nothing pinned.
class HostRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  }
};

// The host's timer lets the control go while a synchronous request pumps its messages. The
// control lives on until its method returns, the host still waiting in the call gets the
// server's answer, and the control is deleted as the call returns, with the dialog gone.
TEST_F(HostRelease, FromAHandlerWhileASynchronousRequestPumps) {
  for (short mode : {0, 1}) {
    const std::string name = "ProcessControl " + std::to_string(mode);
    ExpectNothingLeft(name, [&] {
      PayServerScript slow;
      slow.replyDelay = 300;
      auto server = Serve(slow);
      DWORD deletedOn = 0;
      Host host(new ReleasedCtrl(&deletedOn));
      bool released = false;
      bool aliveAfterRelease = false;
      std::string answer;
      {
        HostTimer timer(50, [&] {
          if (released) return;
          released = true;
          host.Release();
          aliveAfterRelease = deletedOn == 0;
        });
        answer = host.ProcessTransaction(TransactionRequest(server->Port()), mode, kTrace);
      }
      EXPECT_TRUE(released) << name << ": the host's timer never ran inside the request";
      EXPECT_TRUE(aliveAfterRelease) << name << ": deleted under its own running method";
      EXPECT_EQ(Code(answer), "000000") << name << ": " << answer;
      EXPECT_EQ(Field(answer, "UserTraceData"), kTrace) << name;
      EXPECT_EQ(deletedOn, GetCurrentThreadId()) << name << ": not deleted when the call returned";
      EXPECT_TRUE(host.sink->events.empty()) << name << ": a synchronous request fired an event";
      EXPECT_EQ(testing::ProcessingDialogOf(GetCurrentThreadId()), nullptr)
          << name << ": the processing dialog outlived the control";
    });
  }
}

// What a threaded request is doing when the host, having cancelled it or not, lets go. The
// control hears no more of it, ends the exchange and is deleted on its own thread once the
// worker is done. (A plain release during the reply wait and during the login is covered with
// the other threaded requests.)
TEST_F(HostRelease, WhileAThreadedRequestRuns) {
  const struct {
    const char* name;
    // Serves the request, returns its port; runs between the start and the release.
    std::function<unsigned short(std::unique_ptr<PayServer>&,
                                 std::unique_ptr<testing::LoopbackPeer>&)>
        serve;
    std::function<void(Host&, PayServer*)> beforeRelease;
    int minAborts;  // what the server must have heard; -1 when no server is involved
  } cases[] = {
      {"CancelledDuringAConnectThatHangs",
       [](auto&, auto& peer) {
         peer = std::make_unique<testing::LoopbackPeer>(testing::PeerMode::kHanging);
         return peer->Port();
       },
       [](Host& host, PayServer*) { host.CancelRequest(); }, -1},
      {"CancelledWhileTheReplyIsAwaited",
       [](auto& server, auto&) {
         server = Serve(AbortAnswering());
         return server->Port();
       },
       [](Host& host, PayServer* server) {
         ASSERT_TRUE(ServerHasTheRequest(*server));
         host.CancelRequest();
       },
       1},
      {"CancelledAgainstAServerThatNeverAnswers",
       [](auto& server, auto&) {
         server = Serve(NeverReplying());
         return server->Port();
       },
       [](Host& host, PayServer* server) {
         ASSERT_TRUE(ServerHasTheRequest(*server));
         host.CancelRequest();
       },
       1},
      {"WithItsResultPostedButNotYetFired",
       [](auto& server, auto&) {
         server = Serve();
         return server->Port();
       },
       [](Host& host, PayServer*) {
         HWND window = host.ctrl->NotifyWindowHandle;
         MSG peeked;
         ASSERT_TRUE(testing::Eventually([&] {
           return PeekMessageA(&peeked, window, WM_RESULT_READY, WM_RESULT_READY, PM_NOREMOVE);
         }, kLimit)) << "the worker never posted";
       },
       0},
  };
  for (const auto& c : cases) {
    ExpectNothingLeft(c.name, [&] {
      std::unique_ptr<PayServer> server;
      std::unique_ptr<testing::LoopbackPeer> peer;
      const unsigned short port = c.serve(server, peer);
      DWORD deletedOn = 0;
      Host host(new ReleasedCtrl(&deletedOn));
      // Short, so that the server that never answers is given up on soon after the release.
      host.ctrl->seams.exchangeLimits.responseMilliseconds = 300;
      ComPtr<testing::EventSink> sink = host.sink;
      EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(port), 2, kTrace)), "003014")
          << c.name;
      c.beforeRelease(host, server.get());
      host.Release();
      ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; }, kLimit))
          << c.name << ": the control was never deleted";
      EXPECT_EQ(deletedOn, GetCurrentThreadId()) << c.name << ": deleted on another thread";
      Settle();
      EXPECT_TRUE(sink->events.empty()) << c.name << ": an event reached a host that had let go";
      if (c.minAborts < 0) return;
      ASSERT_TRUE(server->WaitForConnections(1, kLimit)) << c.name;
      const int aborts = server->Records().at(0).aborts;
      if (c.minAborts == 0) {
        EXPECT_EQ(aborts, 0) << c.name << ": the result was in, so there was nothing to abort";
      } else {
        EXPECT_GE(aborts, c.minAborts) << c.name;
      }
    });
  }
}

// A threaded request whose exchange ran to its end.
std::string ThreadedFromServer(Host& host, std::unique_ptr<PayServer>& server) {
  server = Serve();
  return host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace);
}

// The host lets the control go from inside its EventResponse handler: the event is delivered
// once, the control lives until the handler has returned and is deleted then, on its thread.
TEST_F(HostRelease, FromInsideItsEventResponseHandler) {
  const struct {
    const char* name;
    std::function<void(CQuilletCtrl::Seams&)> seam;
    bool needsServer;
    const char* started;  // the method's own answer
    const char* fired;    // the event's code
  } cases[] = {
      {"Approved", nullptr, true, "003014", "000000"},
      {"NoServerTookIt", nullptr, false, "003014", "003051"},
      // Fired inside the call itself, which must still return its answer.
      {"ThreadNeverStarted", [](CQuilletCtrl::Seams& s) { s.notifyWindowFails = true; }, false,
       "003017", "003017"},
  };
  for (const auto& c : cases) {
    ExpectNothingLeft(c.name, [&] {
      std::unique_ptr<PayServer> server;
      DWORD deletedOn = 0;
      Host host(new ReleasedCtrl(&deletedOn));
      if (c.seam) c.seam(host.ctrl->seams);
      HWND window = nullptr;
      bool aliveInHandler = false;
      host.sink->onEvent = [&](const std::string&) {
        window = host.ctrl->NotifyWindowHandle;
        host.Release();
        aliveInHandler = deletedOn == 0;
      };
      const std::string started =
          c.needsServer ? ThreadedFromServer(host, server)
                        : host.ProcessTransaction("<TStream><Transaction/></TStream>", 2, kTrace);
      EXPECT_EQ(Code(started), c.started) << c.name;
      ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; }, kLimit))
          << c.name << ": the control was never deleted";
      EXPECT_TRUE(aliveInHandler) << c.name << ": deleted inside its own event";
      EXPECT_EQ(deletedOn, GetCurrentThreadId()) << c.name;
      Settle();
      ASSERT_EQ(host.sink->events.size(), 1u) << c.name << ": exactly one event";
      EXPECT_EQ(Code(host.sink->events[0]), c.fired) << c.name;
      EXPECT_EQ(Field(host.sink->events[0], "UserTraceData"), kTrace) << c.name;
      EXPECT_FALSE(window != nullptr && IsWindow(window)) << c.name << ": its window stayed";
    });
  }
}

// The same releases with the control's own prepared thread running the request (the product's
// thread start, which the seam above replaces): the host hears nothing after letting go, the
// exchange ends as before, and the control takes its thread with it. Released inside the event
// handler, the event is still delivered once. A thread left running would keep its handles.
TEST_F(HostRelease, WhileTheControlsOwnThreadRunsTheRequest) {
  enum class Release { kCancelledInTheReplyWait, kResultPostedNotFired, kInsideTheHandler };
  const struct {
    const char* name;
    Release when;
  } cases[] = {
      {"CancelledWhileTheReplyIsAwaited", Release::kCancelledInTheReplyWait},
      {"WithItsResultPostedButNotYetFired", Release::kResultPostedNotFired},
      {"FromInsideItsEventResponseHandler", Release::kInsideTheHandler},
  };
  for (const auto& c : cases) {
    ExpectNothingLeft(c.name, [&] {
      auto server = Serve(c.when == Release::kCancelledInTheReplyWait ? AbortAnswering()
                                                                      : PayServerScript{});
      DWORD deletedOn = 0;
      Host host(new WatchedCtrl(&deletedOn));
      ComPtr<testing::EventSink> sink = host.sink;
      if (c.when == Release::kInsideTheHandler) {
        host.sink->onEvent = [&](const std::string&) { host.Release(); };
      }
      EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)),
                "003014")
          << c.name;
      if (c.when == Release::kCancelledInTheReplyWait) {
        ASSERT_TRUE(ServerHasTheRequest(*server)) << c.name;
        host.CancelRequest();
        host.Release();
      } else if (c.when == Release::kResultPostedNotFired) {
        HWND window = host.ctrl->NotifyWindowHandle;
        MSG peeked;
        ASSERT_TRUE(testing::Eventually([&] {
          return PeekMessageA(&peeked, window, WM_RESULT_READY, WM_RESULT_READY, PM_NOREMOVE);
        }, kLimit)) << c.name << ": the worker never posted";
        host.Release();
      }
      ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; }, kLimit))
          << c.name << ": the control was never deleted";
      EXPECT_EQ(deletedOn, GetCurrentThreadId()) << c.name << ": deleted on another thread";
      Settle();
      if (c.when == Release::kInsideTheHandler) {
        ASSERT_EQ(sink->events.size(), 1u) << c.name << ": exactly one event";
        EXPECT_EQ(Code(sink->events[0]), "000000") << c.name;
      } else {
        EXPECT_TRUE(sink->events.empty()) << c.name << ": an event reached a host that had let go";
      }
      ASSERT_TRUE(server->WaitForConnections(1, kLimit)) << c.name;
      const int aborts = server->Records().at(0).aborts;
      if (c.when == Release::kCancelledInTheReplyWait) {
        EXPECT_GE(aborts, 1) << c.name;
      } else {
        EXPECT_EQ(aborts, 0) << c.name << ": the result was in, so there was nothing to abort";
      }
    });
  }
}

}  // namespace
}  // namespace quillet
