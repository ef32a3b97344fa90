// ProcessTransaction through the control's dispatch interface against the simulated server: the
// synchronous modes, the trace text, and threaded requests heard through the connection point.
#include "control/quillet_ctrl.h"

#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/notify_window.h"
#include "control/quillet_guids.h"
#include "exchange/cmd_response_record.h"
#include "framework/com_object.h"
#include "framework/text.h"
#include "framework/thread_caches.h"
#include "security/passphrase_setting.h"
#include "tests/control/control_host.h"
#include "tests/control/control_test_support.h"
#include "tests/exchange/loopback.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/freed_memory_watch.h"
#include "tests/support/machine_passphrase.h"
#include "tests/support/quit_watch.h"
#include "tests/support/worker_watch.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;
using testing::EventSink;
using testing::Field;
using testing::Host;
using testing::TransactionRequest;
using testing::WatchedCtrl;
using testing::HostTimer;
using testing::PumpUntil;

constexpr const char* kPassphrase = cipher_vectors::kPassphrase;
constexpr char kTrace[] = "lane 2";
constexpr DWORD kEventLimit = 15000;



std::string Code(const std::string& document) { return Field(document, "VornReturnCode"); }

// The default approval as the control returns it: rewritten, with the trace text at the end.
std::string Approval(const std::string& trace) {
  return "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
         "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
         "\t\t<VornReturnCode>000000</VornReturnCode>\r\n"
         "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
         "\t\t<TextResponse>Approved by the simulated server</TextResponse>\r\n"
         "\t\t<UserTraceData>" +
         trace + "</UserTraceData>\r\n\t</CmdResponse>\r\n</RStream>\r\n";
}

// Every test runs with the tests' settings of the prefix: the test passphrase as the machine's
// setting, nothing pinned.
class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  }

  std::unique_ptr<PayServer> Serve(PayServerScript script = {}) {
    auto server = std::make_unique<PayServer>();
    EXPECT_TRUE(server->Start(kPassphrase, script)) << server->GetErrorText();
    return server;
  }
};

TEST_F(Transaction, SynchronousApprovalEndsWithTheTraceText) {
  auto server = Serve();
  Host host;
  EXPECT_EQ(host.ProcessTransaction(TransactionRequest(server->Port()), 1, kTrace), Approval(kTrace));
  EXPECT_FALSE(host.ctrl->Busy);
  EXPECT_FALSE(host.ctrl->CancelRequested);
  EXPECT_TRUE(host.sink->events.empty()) << "a synchronous request fires no event";
}

// What the trace-text step makes of the documents a server may send.
TEST_F(Transaction, TraceTextStep) {
  const struct {
    const char* name;
    std::string reply;
    std::string trace;
    std::string want;
  } cases[] = {
      {"GainsTheElement", "<RStream><CmdResponse><A>1</A></CmdResponse></RStream>", "t1",
       "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A>1</A>\r\n"
       "\t\t<UserTraceData>t1</UserTraceData>\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
      {"OneElementMovedToTheEnd",
       "<RStream><CmdResponse><UserTraceData>old</UserTraceData><A>1</A></CmdResponse>"
       "</RStream>",
       "t2",
       "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A>1</A>\r\n"
       "\t\t<UserTraceData>t2</UserTraceData>\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
      {"EmptyTraceGivesAnEmptyElement", "<RStream><CmdResponse/></RStream>", "",
       "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
       "\t\t<UserTraceData></UserTraceData>\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
      {"NotXmlIsReturnedAsItCame", "APPROVED 000000 (not a document)", "t3",
       "APPROVED 000000 (not a document)"},
      // Nowhere to put ours: the server's own element is kept rather than dropped.
      {"NoCmdResponseIsReturnedAsItCame",
       "<RStream><UserTraceData>old</UserTraceData></RStream>", "t4",
       "<RStream><UserTraceData>old</UserTraceData></RStream>"},
  };
  for (const auto& c : cases) {
    PayServerScript script;
    script.replyDocument = c.reply;
    auto server = Serve(script);
    Host host;
    EXPECT_EQ(host.ProcessTransaction(TransactionRequest(server->Port()), 1, c.trace), c.want) << c.name;
  }
}

TEST_F(Transaction, ErrorDocumentKeepsExactlyOneTraceElement) {
  Host host;
  const std::string doc = host.ProcessTransaction("<TStream><Transaction/></TStream>", 1, "t5");
  EXPECT_EQ(Code(doc), "003051") << "no server at all";
  EXPECT_EQ(doc.find("<UserTraceData>t5</UserTraceData>\r\n\t</CmdResponse>"),
            doc.rfind("<UserTraceData>"))
      << doc;
}

// During a synchronous request the host's own messages keep being dispatched: its handler
// sees whether the dialog is up, and a second request from there is refused with its own trace.
TEST_F(Transaction, HostHandlersRunDuringASynchronousRequest) {
  PayServerScript script;
  script.replyDelay = 300;
  auto server = Serve(script);
  for (short mode : {0, 1, 5}) {
    Host host;
    bool handled = false;
    bool dialogShown = false;
    std::string nested;
    std::string first;
    {
      HostTimer timer(50, [&] {
        if (handled) return;
        handled = true;
        HWND dialog = testing::ProcessingDialogOf(GetCurrentThreadId());
        dialogShown = dialog != nullptr && IsWindowVisible(dialog);
        nested = host.ProcessTransaction(TransactionRequest(server->Port()), 1, "second");
      });
      first = host.ProcessTransaction(TransactionRequest(server->Port()), mode, "first");
    }
    EXPECT_TRUE(handled) << "the host's timer ran inside request mode " << mode;
    EXPECT_EQ(dialogShown, mode == 0) << mode;
    EXPECT_EQ(Code(nested), "003002") << mode;
    EXPECT_EQ(Field(nested, "UserTraceData"), "second") << mode;
    EXPECT_EQ(first, Approval("first")) << "the first request is undisturbed, mode " << mode;
    EXPECT_EQ(testing::ProcessingDialogOf(GetCurrentThreadId()), nullptr) << "the dialog is gone";
  }
}

TEST_F(Transaction, CancelWhileWaitingSendsOneAbortPerCancel) {
  PayServerScript script;
  script.replyAfterAborts = 2;
  script.replyDocument = "<RStream><CmdResponse><TextResponse>Aborted</TextResponse>"
                         "</CmdResponse></RStream>";
  auto server = Serve(script);
  Host host;
  host.ctrl->seams.exchangeLimits.responseMilliseconds = 10000;
  int ticks = 0;
  std::string doc;
  {
    HostTimer timer(50, [&] {
      ++ticks;
      if (ticks == 4 || ticks == 8) host.CancelRequest();
    });
    doc = host.ProcessTransaction(TransactionRequest(server->Port()), 1, kTrace);
  }
  EXPECT_EQ(Field(doc, "TextResponse"), "Aborted") << doc;
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).aborts, 2);
}

// The processing dialog during a connection that does not complete: its CANCEL ends the attempt
// with 3011; once other code has destroyed its window, the host's CancelRequest does.
TEST_F(Transaction, DialogCancelAndHostCancelDuringTheConnect) {
  testing::LoopbackPeer hanging(testing::PeerMode::kHanging);
  const std::string request = "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
                              std::to_string(hanging.Port()) + "</IpPort></Transaction></TStream>";
  for (bool destroyFirst : {false, true}) {
    Host host;
    bool done = false;
    std::string doc;
    {
      HostTimer timer(200, [&] {
        if (done) return;
        HWND dialog = testing::ProcessingDialogOf(GetCurrentThreadId());
        if (dialog == nullptr) return;
        done = true;
        if (destroyFirst) {
          DestroyWindow(dialog);
          host.CancelRequest();
        } else {
          PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
      });
      doc = host.ProcessTransaction(request, 0, kTrace);
    }
    EXPECT_TRUE(done) << destroyFirst;
    // Deaf to the cancel, the attempt would end at its 10 s limit with 3051 instead.
    EXPECT_EQ(Code(doc), "003011") << (destroyFirst ? "host cancel after the dialog went" : "CANCEL");
    EXPECT_EQ(Field(doc, "TextResponse"), "Connection Cancelled.");
  }
}

// The host quits (PostQuitMessage from its timer) while a synchronous request waits, through
// each pump: the request ends as it would have without the quit, the wait takes the quit from the
// queue once instead of on every pass (the core it kept busy until its reply or its limit), and
// after the call the host's loop finds exactly that one quit, with the host's exit code.
TEST_F(Transaction, HostQuitDuringTheWaitIsHeldAndPostedOnceTheCallIsOver) {
  const struct {
    const char* name;
    short mode;  // 0: the dialog's pump for the connect and the reply; otherwise the plain one
    std::function<void(PayServerScript&)> script;
    DWORD responseLimit;  // ms; 0 leaves the control's own
    bool quitOnceRequested;  // the quit during the reply wait; otherwise at the first tick
    std::string code;
  } cases[] = {
      {"LoginAnsweredLate", 0, [](PayServerScript& s) { s.loginDelay = 1000; }, 0, false,
       "000000"},
      {"ReplyLateBehindTheDialog", 0, [](PayServerScript& s) { s.replyDelay = 1000; }, 0, true,
       "000000"},
      {"ReplyLateWithoutTheDialog", 1, [](PayServerScript& s) { s.replyDelay = 1000; }, 0, true,
       "000000"},
      {"NoReplyBeforeTheLimit", 5,
       [](PayServerScript& s) { s.reply = PayServerScript::Reply::kNone; }, 1000, true,
       "003010"},
  };
  int exitCode = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayServerScript script;
    c.script(script);
    auto server = Serve(script);
    Host host;
    if (c.responseLimit != 0) {
      host.ctrl->seams.exchangeLimits.responseMilliseconds = c.responseLimit;
    }
    ++exitCode;
    bool quit = false;
    std::string doc;
    int taken = 0;
    {
      testing::QuitWatch watch;
      ASSERT_TRUE(watch.hooked());
      HostTimer timer(50, [&] {
        if (quit || (c.quitOnceRequested && server->RequestsReceived() == 0)) return;
        quit = true;
        PostQuitMessage(exitCode);
      });
      doc = host.ProcessTransaction(TransactionRequest(server->Port()), c.mode, kTrace);
      taken = watch.taken();
    }
    ASSERT_TRUE(quit) << "the host never quit during the call";
    if (c.code == "000000") {
      EXPECT_EQ(doc, Approval(kTrace));
    } else {
      EXPECT_EQ(Code(doc), c.code) << doc;
    }
    EXPECT_EQ(taken, 1) << "times the quit was taken from the queue during the call";
    EXPECT_EQ(testing::TakeQueuedQuits(), std::vector<WPARAM>{static_cast<WPARAM>(exitCode)})
        << "the quits left for the host's loop";
    EXPECT_FALSE(host.ctrl->Busy);
  }
}

// ---- threaded ----

// The request holder kept the card's track, its flat form and the password until the next
// request; once the call is over, none of them may be left in the control.
TEST_F(Transaction, NothingOfTheRequestStaysInTheControl) {
  for (short mode : {1, 2}) {
    SCOPED_TRACE(mode);
    auto server = Serve();
    Host host;
    const std::string answer = host.ProcessTransaction(
        TransactionRequest(server->Port(), "<Track2>4506123456789012=2512</Track2>"), mode, kTrace,
        "secret password");
    if (mode == 2) {
      ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
      ASSERT_EQ(host.sink->events.size(), 1u);
      EXPECT_EQ(Code(host.sink->events[0]), "000000");
    } else {
      EXPECT_EQ(Code(answer), "000000");
    }
    EXPECT_EQ(host.ctrl->RequestInspector.xmlCommand, "");
    EXPECT_EQ(host.ctrl->RequestInspector.flatRequest, "");
    EXPECT_EQ(host.ctrl->RequestInspector.clientServerPassword, "");
    server->Stop();
    ASSERT_EQ(server->Records().size(), 1u);
    EXPECT_EQ(server->Records()[0].password, "secret password") << "the request went as before";
  }
}

// Nor in the memory a synchronous call freed on its way: the host's arguments, the request's flat
// form, the login message.
TEST_F(Transaction, ASynchronousCallLeavesNoCardOrPasswordInFreedMemory) {
  auto server = Serve();
  Host host;
  const std::string request =
      TransactionRequest(server->Port(), "<Track2>4506123456789012=2512</Track2>");
  // Both longer than a short text's own room, so each lives in a block of the heap.
  const std::string secrets[] = {"4506123456789012=2512", "the lane's secret password"};
  for (const std::string& secret : secrets) {
    int hits = 0;
    std::string answer;
    {
      testing::FreedMemoryWatch watch(secret, true);
      answer = host.ProcessTransaction(request, 1, kTrace, secrets[1]);
      hits = watch.Hits();
    }
    EXPECT_EQ(Code(answer), "000000");
    EXPECT_EQ(hits, 0) << "freed blocks still held " << secret;
  }
}

TEST_F(Transaction, ThreadedRequestFiresOneEventAndStaysBusyUntilThen) {
  PayServerScript script;
  script.replyDelay = 200;
  auto server = Serve(script);
  Host host;
  const std::string started = host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace);
  EXPECT_EQ(Code(started), "003014");
  EXPECT_EQ(Field(started, "CmdStatus"), "Success");
  EXPECT_EQ(Field(started, "TextResponse"), "Threaded Auth Started Expect Response Event.");
  EXPECT_EQ(Field(started, "UserTraceData"), kTrace);
  EXPECT_TRUE(host.ctrl->Busy);
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 1, "early")), "003002");

  std::string insideHandler;
  host.sink->onEvent = [&](const std::string&) {
    insideHandler = host.ProcessTransaction(TransactionRequest(server->Port()), 1, "inside");
  };
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  ASSERT_EQ(host.sink->events.size(), 1u);
  EXPECT_EQ(host.sink->events[0], Approval(kTrace));
  EXPECT_EQ(Code(insideHandler), "003002") << "the busy period ends after the handler";

  host.sink->onEvent = nullptr;
  EXPECT_EQ(host.ProcessTransaction(TransactionRequest(server->Port()), 1, "after"), Approval("after"));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(host.sink->events.size(), 1u) << "exactly one event";
}

TEST_F(Transaction, TwoThreadedRequestsInARowEachHaveTheirOwnWindow) {
  auto server = Serve();
  Host host;
  HWND windows[2] = {};
  bool firstGoneAtSecondResult = false;
  host.sink->onEvent = [&](const std::string&) {
    if (host.sink->events.size() == 2) firstGoneAtSecondResult = !IsWindow(windows[0]);
  };
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
    windows[i] = host.ctrl->NotifyWindowHandle;
    EXPECT_TRUE(IsWindow(windows[i]));
    EXPECT_FALSE(IsWindowVisible(windows[i])) << "the notify window is hidden";
    ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  }
  EXPECT_TRUE(firstGoneAtSecondResult) << "the first window was still there at the second result";
  EXPECT_NE(windows[0], windows[1]);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(windows[1]); }));
  EXPECT_EQ(host.sink->events.size(), 2u);
}

TEST_F(Transaction, FailingThreadedRequestStillFiresExactlyOneEvent) {
  Host host;
  EXPECT_EQ(Code(host.ProcessTransaction("<TStream><Transaction/></TStream>", 2, kTrace)),
            "003014");
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  PumpUntil([] { return false; }, 100);
  ASSERT_EQ(host.sink->events.size(), 1u);
  EXPECT_EQ(Code(host.sink->events[0]), "003051");
  EXPECT_EQ(Field(host.sink->events[0], "UserTraceData"), kTrace);
}

// A thread object whose handle is no thread: it cannot be resumed.
CWinThread* UnresumableThread(ThreadProcedure, void*, int, UINT, DWORD, SECURITY_ATTRIBUTES*) {
  auto* thread = new CWinThread(nullptr, nullptr);
  thread->m_hThread = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return thread;
}
// A real thread suspended twice: one resume leaves it suspended.
CWinThread* DoublySuspendedThread(ThreadProcedure procedure, void* parameter, int priority,
                                  UINT stack, DWORD flags, SECURITY_ATTRIBUTES* security) {
  CWinThread* thread = BeginThread(procedure, parameter, priority, stack, flags, security);
  if (thread != nullptr) SuspendThread(thread->m_hThread);
  return thread;
}
CWinThread* NoThread(ThreadProcedure, void*, int, UINT, DWORD, SECURITY_ATTRIBUTES*) {
  return nullptr;
}

TEST_F(Transaction, ThreadStartFailuresAnswerAndFire3017AtOnce) {
  const struct {
    const char* name;
    std::function<void(CQuilletCtrl::Seams&)> seam;
  } cases[] = {
      {"NoWindow", [](CQuilletCtrl::Seams& s) { s.notifyWindowFails = true; }},
      {"NoThread", [](CQuilletCtrl::Seams& s) { s.beginThread = &NoThread; }},
      {"NotResumable", [](CQuilletCtrl::Seams& s) { s.beginThread = &UnresumableThread; }},
      {"StillSuspended", [](CQuilletCtrl::Seams& s) { s.beginThread = &DoublySuspendedThread; }},
  };
  for (const auto& c : cases) {
    DWORD deletedOn = 0;
    Host host(new WatchedCtrl(&deletedOn));
    c.seam(host.ctrl->seams);
    const std::string doc = host.ProcessTransaction(TransactionRequest(1), 2, kTrace);
    EXPECT_EQ(Code(doc), "003017") << c.name;
    EXPECT_EQ(Field(doc, "TextResponse"), "Failed To Start Event Thread!") << c.name;
    EXPECT_EQ(host.sink->events, std::vector<std::string>{doc}) << "fired during the call";
    EXPECT_FALSE(host.ctrl->Busy) << c.name;
    HWND window = host.ctrl->NotifyWindowHandle;
    if (window != nullptr) {
      EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); })) << "its window goes, " << c.name;
    }
    host.Release();
    EXPECT_NE(deletedOn, 0u) << "no hold was left on the control, " << c.name;
  }
}

HRESULT WINAPI FailingCoInitialize(LPVOID) { return E_OUTOFMEMORY; }

TEST_F(Transaction, WorkerWithoutComAnswers3053ThroughTheEvent) {
  Host host;
  host.ctrl->seams.coInitialize = &FailingCoInitialize;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(1), 2, kTrace)), "003014");
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  ASSERT_EQ(host.sink->events.size(), 1u);
  EXPECT_EQ(Code(host.sink->events[0]), "003053");
  EXPECT_EQ(Field(host.sink->events[0], "TextResponse"), "CoInitialize failed on Worker Thread!");
}

// A worker that cannot start COM sends nothing; the track and the password it was handed must
// not wait in the control for the next request either.
TEST_F(Transaction, AWorkerWithoutComLeavesNothingOfTheRequest) {
  Host host;
  host.ctrl->seams.coInitialize = &FailingCoInitialize;
  const std::string started = host.ProcessTransaction(
      TransactionRequest(1, "<Track2>4506123456789012=2512</Track2>"), 2, kTrace,
      "secret password");
  EXPECT_EQ(Code(started), "003014");
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  ASSERT_EQ(host.sink->events.size(), 1u);
  EXPECT_EQ(Code(host.sink->events[0]), "003053");
  EXPECT_EQ(host.ctrl->RequestInspector.xmlCommand, "") << "it holds the track";
  EXPECT_EQ(host.ctrl->RequestInspector.clientServerPassword, "");
}

// The host lets the control go while its worker runs: nothing crashes, no event reaches the
// host, the exchange is cancelled (an abort goes to the server), and the control is deleted on
// its own thread once the worker is done.
TEST_F(Transaction, ReleasedWhileTheWorkerRunsEndsQuietly) {
  PayServerScript script;
  script.replyAfterAborts = 1;
  auto server = Serve(script);
  DWORD deletedOn = 0;
  auto* control = new WatchedCtrl(&deletedOn);
  Host host(control);
  const LONG locksBefore = ModuleLockCount();
  ComPtr<EventSink> sink = host.sink;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
  // Let the worker reach the reply wait before the host goes.
  PumpUntil([] { return false; }, 500);
  host.Release();
  EXPECT_EQ(deletedOn, 0u) << "the worker still uses the control";
  ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; })) << "the control was never deleted";
  EXPECT_EQ(deletedOn, GetCurrentThreadId()) << "deleted on the control's thread";
  EXPECT_TRUE(sink->events.empty()) << "an event reached a host that had let the control go";
  EXPECT_LT(ModuleLockCount(), locksBefore);
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).aborts, 1) << "the abandoned exchange was aborted";
}

// The host lets the control go during the login: the request is not sent at all, since nobody
// would hear its answer.
TEST_F(Transaction, ReleasedDuringTheLoginSendsNoRequest) {
  PayServerScript script;
  script.loginDelay = 600;
  auto server = Serve(script);
  DWORD deletedOn = 0;
  Host host(new WatchedCtrl(&deletedOn));
  ComPtr<EventSink> sink = host.sink;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
  PumpUntil([] { return false; }, 200);
  host.Release();
  ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; }));
  ASSERT_TRUE(server->WaitForConnections(1, 10000));
  EXPECT_EQ(server->Records().at(0).outcome, "verified");
  EXPECT_FALSE(server->Records().at(0).requestReceived) << "a request nobody will hear went out";
  EXPECT_TRUE(sink->events.empty());
}

// The notify window destroyed by other code before the worker posts: a stand-in takes its place,
// the result still arrives as one event, and the control is free afterwards.
TEST_F(Transaction, NotifyWindowDestroyedBeforeThePostHasAStandIn) {
  PayServerScript script;
  script.replyDelay = 300;
  auto server = Serve(script);
  Host host;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
  HWND first = host.ctrl->NotifyWindowHandle;
  ASSERT_TRUE(DestroyWindow(first));
  EXPECT_TRUE(IsWindow(host.ctrl->NotifyWindowHandle)) << "no stand-in";
  EXPECT_NE(host.ctrl->NotifyWindowHandle, first);
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  EXPECT_EQ(host.sink->events, std::vector<std::string>{Approval(kTrace)});
  EXPECT_EQ(host.ProcessTransaction(TransactionRequest(server->Port()), 1, "next"), Approval("next"));
}

// Destroyed after the result was posted but before it was fired: the result is taken from the
// queue and fired as the window goes.
TEST_F(Transaction, NotifyWindowDestroyedWithAResultWaitingStillFiresIt) {
  auto server = Serve();
  Host host;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
  HWND window = host.ctrl->NotifyWindowHandle;
  // Wait, without dispatching, until the worker's two messages are queued.
  MSG peeked;
  const DWORD start = GetTickCount();
  while (!PeekMessageA(&peeked, window, WM_RESULT_READY, WM_RESULT_READY, PM_NOREMOVE)) {
    ASSERT_LT(GetTickCount() - start, kEventLimit) << "the worker never posted";
    Sleep(5);
  }
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(host.ctrl->Busy);
  EXPECT_EQ(host.sink->events, std::vector<std::string>{Approval(kTrace)});
}

// The host cancels a threaded request while its worker waits, and the worker hears it: during the
// reply wait the abort goes to the server and the event carries the server's answer to it;
// during a connect that does not complete the event is the cancel's own 3011. The reply wait's
// pass is made as long as the exchange allows, so only the cancel can end it.
TEST_F(Transaction, ThreadedRequestHearsTheHostsCancel) {
  for (const bool duringTheConnect : {false, true}) {
    const char* name = duringTheConnect ? "DuringTheConnect" : "WhileTheReplyIsAwaited";
    std::unique_ptr<PayServer> server;
    std::unique_ptr<testing::LoopbackPeer> peer;
    unsigned short port = 0;
    if (duringTheConnect) {
      peer = std::make_unique<testing::LoopbackPeer>(testing::PeerMode::kHanging);
      port = peer->Port();
    } else {
      PayServerScript script;
      script.replyAfterAborts = 1;
      script.replyDocument = "<RStream><CmdResponse><TextResponse>Aborted</TextResponse>"
                             "</CmdResponse></RStream>";
      server = Serve(script);
      port = server->Port();
    }
    Host host;
    host.ctrl->seams.exchangeLimits.responseMilliseconds = 600000;
    EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(port), 2, kTrace)), "003014")
        << name;
    if (duringTheConnect) {
      PumpUntil([] { return false; }, 200);
    } else {
      ASSERT_TRUE(testing::Eventually([&] { return server->RequestsReceived() > 0; }, kEventLimit))
          << name;
    }
    host.CancelRequest();
    ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }, kEventLimit)) << name;
    ASSERT_EQ(host.sink->events.size(), 1u) << name;
    const std::string& fired = host.sink->events[0];
    EXPECT_EQ(Field(fired, "UserTraceData"), kTrace) << name;
    EXPECT_FALSE(host.ctrl->CancelRequested) << name << ": the cancel was acted on and cleared";
    if (duringTheConnect) {
      EXPECT_EQ(Code(fired), "003011") << name << ": " << fired;
      continue;
    }
    EXPECT_EQ(Field(fired, "TextResponse"), "Aborted") << name << ": " << fired;
    ASSERT_TRUE(server->WaitForConnections(1, kEventLimit)) << name;
    EXPECT_EQ(server->Records().at(0).aborts, 1) << name;
  }
}

// A control lets its prepared thread go with it, whether it ran requests or none: after many
// controls made and released, the process runs the threads it ran before.
TEST_F(Transaction, ReleasedControlsLeaveNoThreadBehind) {
  auto server = Serve();
  auto makeAndRelease = [&](int count, bool withRequest) {
    for (int i = 0; i < count; ++i) {
      Host host;
      if (!withRequest) continue;
      EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)),
                "003014");
      ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
      EXPECT_EQ(host.sink->events, std::vector<std::string>{Approval(kTrace)});
    }
  };
  // Once first, for what the platform starts for itself at first use.
  makeAndRelease(1, true);
  PumpUntil([] { return false; }, 100);
  const size_t before = testing::ThreadsOfProcess();
  ASSERT_GT(before, 0u) << "the process's threads cannot be counted";
  makeAndRelease(40, false);
  makeAndRelease(5, true);
  PumpUntil([] { return false; }, 100);
  EXPECT_LE(testing::ThreadsOfProcess(), before) << "a control's thread outlived it";
}

// The host's cancel reaches the server as one whole abort message, whatever the length of the
// trace text it carries: a server that reads every byte the client sends, and answers the abort
// with a reply, must see the abort and answer it. An abort cut short leaves the server with half a
// message that never ends, the cancel is lost, and the request runs on to its limit.
TEST_F(Transaction, ALongTraceTextsAbortReachesTheServerWhole) {
  PayServerScript script;
  script.replyAfterAborts = 1;
  script.replyDocument = "<RStream><CmdResponse><TextResponse>Aborted</TextResponse>"
                         "</CmdResponse></RStream>";
  auto server = Serve(script);
  // Longer than the two ends' socket buffers hold at once; the request carries it whole.
  const std::string trace(8u << 20, 't');
  Host host;
  host.ctrl->seams.exchangeLimits.responseMilliseconds = 10000;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, trace)), "003014");
  ASSERT_TRUE(testing::Eventually([&] { return server->RequestsReceived() > 0; }, kEventLimit));
  host.CancelRequest();
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }, 60000));
  ASSERT_EQ(host.sink->events.size(), 1u);
  const std::string& fired = host.sink->events[0];
  EXPECT_EQ(Field(fired, "TextResponse"), "Aborted")
      << "the server never saw the abort: the event is " << Code(fired);
  ASSERT_TRUE(server->WaitForConnections(1, kEventLimit));
  EXPECT_EQ(server->Records().at(0).aborts, 1);
}

// The host lets a threaded request's control go, and other code then destroys its notify window
// and every stand-in for it while the host's thread lives on: the result has nowhere to go, and
// the worker gives it up and lets the control go on its own thread. The host's thread is alive and
// that was its last control: the thread's caches (the documents' class factory, the passphrase key)
// must go with it, as they go with every last control, or the host's thread keeps them with no
// control alive, past the host's CoUninitialize.
TEST_F(Transaction, AResultGivenUpLeavesTheHostThreadNoCachesWithoutAControl) {
  ASSERT_FALSE(ThreadCachesHeld());
  PayServerScript script;
  script.replyDelay = 500;
  auto server = Serve(script);
  DWORD deletedOn = 0;
  Host host(new WatchedCtrl(&deletedOn));
  CQuilletCtrl* ctrl = host.ctrl;
  EXPECT_EQ(Code(host.ProcessTransaction(TransactionRequest(server->Port()), 2, kTrace)), "003014");
  ASSERT_TRUE(testing::Eventually([&] { return server->RequestsReceived() > 0; }, kEventLimit));
  host.Release();
  // The worker's hold keeps the control until its result is fired or given up.
  for (int i = 0; i <= NotifyWindow::kMaxReplacements; ++i) {
    ASSERT_TRUE(DestroyWindow(ctrl->NotifyWindowHandle)) << "window " << i;
  }
  ASSERT_TRUE(PumpUntil([&] { return deletedOn != 0; }, kEventLimit))
      << "the control was never deleted";
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(ThreadCachesHeld()) << "the host's thread keeps its caches with no control on it";
}

}  // namespace
}  // namespace quillet
