// The four server tools of the control: configuring the server list from a host list, resolving
// one name, and the pings, with their dialog, cancel, Winsock and thread failures, and a quit.
#include "control/quillet_ctrl.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/scoped_com.h"
#include "framework/text.h"
#include "tests/control/control_test_support.h"
#include "tests/control/owned_control.h"
#include "tests/exchange/loopback.h"

namespace quillet {
namespace {

using testing::Field;
using testing::LoopbackPeer;
using testing::PeerMode;

using Control = testing::OwnedControl;

// The tools' answers never carry trace text.
std::string Answer(BSTR b) {
  const std::string doc = testing::TakeBstr(b);
  EXPECT_EQ(Field(doc, "UserTraceData"), "<missing>") << doc;
  return doc;
}

std::string Code(const std::string& doc) { return Field(doc, "VornReturnCode"); }
std::string Text(const std::string& doc) { return Field(doc, "TextResponse"); }

std::string Localhost() {
  char address[20] = {};
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
  EXPECT_EQ(ClientSocket::ResolveHostAddress("localhost", address, sizeof address), 0);
  WSACleanup();
  return address;
}

// A stand-in resolver: every name resolves to 10.9.9.N (N its place among the calls), except
// names starting with "bad", and runs the test's hook first. One test at a time uses it.
struct FakeResolver {
  static inline std::vector<std::string> names;
  static inline std::function<void(size_t call)> hook;
  static int Resolve(const std::string& name, char* out, size_t capacity) {
    names.push_back(name);
    if (hook) hook(names.size());
    if (name.rfind("bad", 0) == 0) return 2;
    const std::string address = "10.9.9." + std::to_string(names.size());
    if (address.size() + 1 > capacity) return 1;
    memcpy(out, address.c_str(), address.size() + 1);
    return 0;
  }
  FakeResolver() {
    names.clear();
    hook = nullptr;
  }
  ~FakeResolver() { hook = nullptr; }
};

// A control whose lookups go to the FakeResolver.
struct ControlWithFakeResolver : Control {
  ControlWithFakeResolver() { ctrl->seams.resolveHost = &FakeResolver::Resolve; }
  FakeResolver resolver;
  const DWORD controlThread = GetCurrentThreadId();
};

TEST(ServerIPConfig, StoresWhatTheHostListNames) {
  const std::string local = Localhost();
  const struct {
    const char* list;
    std::string wantCount;
    ServerList wantServers;
  } cases[] = {
      {"10.0.0.1;10.0.0.2", "2", {"10.0.0.1", "10.0.0.2"}},
      {"10.0.0.1;", "1", {"10.0.0.1"}},
      {"10.0.0.2;10.0.0.1;10.0.0.2", "3", {"10.0.0.2", "10.0.0.1", "10.0.0.2"}},
      {"user@localhost", "1", {local}},
      {"localhost;10.0.0.3", "2", {local, "10.0.0.3"}},
      // An empty entry names no server (it does not become this machine's own address).
      {";;10.0.0.4;", "1", {"10.0.0.4"}},
      {"", "0", {}},
  };
  for (const auto& c : cases) {
    Control control;
    control.ctrl->ServerList = {"192.168.0.99"};
    control.ctrl->UserTraceData = "earlier";
    const std::string doc = Answer(control.ctrl->ServerIPConfig(c.list, 1));
    EXPECT_EQ(Code(doc), "000000") << c.list;
    EXPECT_EQ(Field(doc, "CmdStatus"), "Success") << c.list;
    EXPECT_EQ(Text(doc), c.wantCount) << c.list;
    EXPECT_EQ(control.ctrl->ServerList, c.wantServers) << c.list;
    EXPECT_EQ(control.ctrl->UserTraceData, "") << "a tool empties the stored trace text";
    EXPECT_FALSE(control.ctrl->Busy);
  }
}

TEST(ServerIPConfig, NamesThatDoNotResolveAreDropped) {
  ControlWithFakeResolver control;
  const std::string doc =
      Answer(control.ctrl->ServerIPConfig("10.0.0.1;bad.name;good.name;bad.too", 1));
  EXPECT_EQ(Text(doc), "2");
  EXPECT_EQ(control.ctrl->ServerList, (ServerList{"10.0.0.1", "10.9.9.2"}));
  EXPECT_EQ(FakeResolver::names, (std::vector<std::string>{"bad.name", "good.name", "bad.too"}));
}

int WSAAPI FailingStartup(WORD, LPWSADATA) { return WSASYSNOTREADY; }

TEST(ServerTools, WithoutWinsockTheLookupsAnswer3008) {
  Control control;
  control.ctrl->ServerList = {"10.0.0.1"};
  control.ctrl->seams.winsockStartup = &FailingStartup;
  const std::string doc = Answer(control.ctrl->ServerIPConfig("10.0.0.2", 1));
  EXPECT_EQ(Code(doc), "003008");
  EXPECT_EQ(Text(doc), "TCP/IP Failed to Initialize!");
  EXPECT_TRUE(control.ctrl->ServerList.empty()) << "ServerIPConfig has emptied the list";

  control.ctrl->ServerList = {"10.0.0.1"};
  const std::string one = Answer(control.ctrl->GetIPAddressFromHostName("localhost", 1));
  EXPECT_EQ(Code(one), "003008");
  EXPECT_EQ(control.ctrl->ServerList, ServerList{"10.0.0.1"});
}

// The host's CancelRequest (no dialog) or the dialog's CANCEL (ProcessControl 0) during the
// lookup of the second name: the list stops before the third and keeps what it has.
TEST(ServerIPConfig, CancelStopsBeforeTheNextName) {
  for (short mode : {1, 0}) {
    ControlWithFakeResolver control;
    const DWORD controlThread = control.controlThread;
    FakeResolver::hook = [&](size_t call) {
      if (mode == 0 && call == 1) control.ctrl->CancelRequest();  // not the dialog's button
      if (call != 2) return;
      if (mode == 1) {
        control.ctrl->CancelRequest();  // raises the flag as the host's call would
        return;
      }
      HWND dialog = testing::ProcessingDialogOf(controlThread);
      ASSERT_NE(dialog, nullptr);
      // While the dialog is up, only its button speaks for the operator.
      control.ctrl->CancelRequest();
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      // The control's thread handles the click while it waits for this one.
      Sleep(300);
    };
    const std::string doc =
        Answer(control.ctrl->ServerIPConfig("one;10.0.0.5;two;three;four", mode));
    EXPECT_EQ(Code(doc), "000000") << mode;
    EXPECT_EQ(Text(doc), "3") << mode;
    EXPECT_EQ(control.ctrl->ServerList, (ServerList{"10.9.9.1", "10.0.0.5", "10.9.9.2"})) << mode;
    EXPECT_EQ(FakeResolver::names, (std::vector<std::string>{"one", "two"})) << mode;
    EXPECT_FALSE(control.ctrl->CancelRequested) << "cleared when the tool ends";
  }
}

// The host's code on the control's thread while the lookup runs: a timer, as a POS's clock.
std::function<void()> hostTick;
void CALLBACK HostTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (hostTick) hostTick();
}

// The dialog's window destroyed by other code during the lookup: the host's cancel counts again.
TEST(ServerIPConfig, HostCancelCountsOnceTheDialogWindowIsGone) {
  ControlWithFakeResolver control;
  std::atomic<bool> firstNameLookedUp{false};
  std::atomic<bool> tornDown{false};
  FakeResolver::hook = [&](size_t call) {
    if (call != 1) return;
    firstNameLookedUp = true;
    // The host tears down while this name is looked up.
    for (int i = 0; i < 500 && !tornDown; ++i) Sleep(10);
  };
  hostTick = [&] {
    if (!firstNameLookedUp || tornDown) return;
    HWND dialog = testing::ProcessingDialogOf(control.controlThread);
    if (dialog != nullptr) DestroyWindow(dialog);
    control.ctrl->CancelRequest();
    tornDown = true;
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &HostTimerProc);
  const std::string doc = Answer(control.ctrl->ServerIPConfig("one;two;three", 0));
  KillTimer(nullptr, timer);
  hostTick = nullptr;
  EXPECT_EQ(Text(doc), "1");
  EXPECT_EQ(FakeResolver::names, std::vector<std::string>{"one"}) << "the cancel went unheard";
}

TEST(ServerIPConfig, ShowsTheDialogUnlessProcessControlIsOne) {
  for (short mode : {0, 1, 2, -1}) {
    ControlWithFakeResolver control;
    const DWORD controlThread = control.controlThread;
    bool shown = false;
    FakeResolver::hook = [&](size_t) {
      HWND dialog = testing::ProcessingDialogOf(controlThread);
      shown = dialog != nullptr && IsWindowVisible(dialog);
    };
    EXPECT_EQ(Code(Answer(control.ctrl->ServerIPConfig("name", mode))), "000000");
    EXPECT_EQ(shown, mode != 1) << mode;
    EXPECT_EQ(testing::ProcessingDialogOf(controlThread), nullptr)
        << "gone afterwards, mode " << mode;
  }
}

TEST(GetIPAddressFromHostName, AnswersTheAddressAndLeavesTheList) {
  Control control;
  control.ctrl->ServerList = {"10.0.0.1"};
  const std::string doc = Answer(control.ctrl->GetIPAddressFromHostName("user@localhost", 1));
  EXPECT_EQ(Code(doc), "000000");
  EXPECT_EQ(Field(doc, "CmdStatus"), "Success");
  EXPECT_EQ(Field(doc, "IpAddress"), Localhost());
  EXPECT_EQ(Text(doc), "");
  EXPECT_EQ(control.ctrl->ServerList, ServerList{"10.0.0.1"});

}

TEST(GetIPAddressFromHostName, NameThatDoesNotResolveAnswers3016) {
  ControlWithFakeResolver control;
  control.ctrl->ServerList = {"10.0.0.1"};
  const std::string bad = Answer(control.ctrl->GetIPAddressFromHostName("bad.name", 0));
  EXPECT_EQ(Code(bad), "003016");
  EXPECT_EQ(Text(bad), "Get Host Address Failed!");
  EXPECT_EQ(Field(bad, "IpAddress"), "<missing>");
  EXPECT_EQ(control.ctrl->ServerList, ServerList{"10.0.0.1"});
}

CWinThread* NoThread(ThreadProcedure, void*, int, UINT, DWORD, SECURITY_ATTRIBUTES*) {
  return nullptr;
}
// A real thread suspended twice: one resume leaves it suspended.
CWinThread* DoublySuspendedThread(ThreadProcedure procedure, void* parameter, int priority,
                                  UINT stack, DWORD flags, SECURITY_ATTRIBUTES* security) {
  CWinThread* thread = BeginThread(procedure, parameter, priority, stack, flags, security);
  if (thread != nullptr) SuspendThread(thread->m_hThread);
  return thread;
}

TEST(ServerTools, LookupThreadThatCannotStartOrRunAnswers3018) {
  for (auto seam : {&NoThread, &DoublySuspendedThread}) {
    ControlWithFakeResolver control;
    control.ctrl->ServerList = {"10.0.0.1"};
    control.ctrl->seams.beginThread = seam;
    for (BSTR answer : {control.ctrl->ServerIPConfig("name", 1),
                        control.ctrl->GetIPAddressFromHostName("name", 0)}) {
      const std::string doc = Answer(answer);
      EXPECT_EQ(Code(doc), "003018");
      EXPECT_EQ(Text(doc), "Failed To Start DNS Lookup Thread!");
    }
    EXPECT_TRUE(FakeResolver::names.empty()) << "a lookup ran on a thread that never started";
    EXPECT_FALSE(control.ctrl->Busy);
  }
}

// The host quits (WM_QUIT) while the lookup runs: the method still waits for its worker, stops
// the list at the next name, answers a whole document, and the quit message is there again, once,
// for the host's own loop.
TEST(ServerTools, QuitDuringALookupIsKeptForTheHost) {
  ControlWithFakeResolver control;
  const DWORD controlThread = control.controlThread;
  FakeResolver::hook = [&](size_t call) {
    if (call != 2) return;
    PostThreadMessageA(controlThread, WM_QUIT, 7, 0);
    Sleep(300);  // the control's thread takes the quit while this name is looked up
  };
  const std::string doc = Answer(control.ctrl->ServerIPConfig("one;two;three;four", 1));
  EXPECT_EQ(Code(doc), "000000");
  EXPECT_EQ(Text(doc), "2");
  EXPECT_EQ(FakeResolver::names, (std::vector<std::string>{"one", "two"}))
      << "the worker was done before the method returned";
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "posted more than once";
}

TEST(PingServer, CountsAServerThatTakesTheConnection) {
  LoopbackPeer listening;
  LoopbackPeer refusing(PeerMode::kRefusing);
  const struct {
    const char* name;
    unsigned short port;
    std::string want;
  } cases[] = {
      {"Listening", listening.Port(), "1 Server(s) Active."},
      {"Refusing", refusing.Port(), "0 Server(s) Active."},
  };
  for (const auto& c : cases) {
    Control control;
    const std::string doc =
        Answer(control.ctrl->PingServer("127.0.0.1", std::to_string(c.port), 1));
    EXPECT_EQ(Code(doc), "000000") << c.name;
    EXPECT_EQ(Field(doc, "CmdStatus"), "Success") << c.name;
    EXPECT_EQ(Text(doc), c.want) << c.name;
  }
}

TEST(PingStoredServerList, CountsTheServersThatAreUpAndKeepsTheOrder) {
  // One port on three addresses of the loopback network.
  LoopbackPeer first(PeerMode::kRefusing, "127.0.0.1");
  const unsigned short port = first.Port();
  LoopbackPeer second(PeerMode::kListening, "127.0.0.2", port);
  const struct {
    const char* name;
    ServerList list;
    std::string want;
  } cases[] = {
      {"Empty", {}, "0 Server(s) Active."},
      {"RefusedThenListening", {"127.0.0.1", "127.0.0.2"}, "1 Server(s) Active."},
      {"ListeningTwice", {"127.0.0.2", "127.0.0.1", "127.0.0.2"}, "2 Server(s) Active."},
  };
  for (const auto& c : cases) {
    Control control;
    control.ctrl->ServerList = c.list;
    const std::string doc =
        Answer(control.ctrl->PingStoredServerList(std::to_string(port), 1));
    EXPECT_EQ(Code(doc), "000000") << c.name;
    EXPECT_EQ(Text(doc), c.want) << c.name;
    EXPECT_EQ(control.ctrl->ServerList, c.list) << "a ping never reorders, " << c.name;
  }
}

TEST(PingServer, PortThatIsNoNumberOrBelowOneMeans9000) {
  LoopbackPeer atDefault(PeerMode::kListening, "127.0.0.7", 9000);
  for (const char* port : {"", "abc", "0", "-5", "  -1"}) {
    Control control;
    EXPECT_EQ(Text(Answer(control.ctrl->PingServer("127.0.0.7", port, 1))),
              "1 Server(s) Active.")
        << "\"" << port << "\"";
  }
  Control control;
  const std::string doc = Answer(control.ctrl->PingServer("127.0.0.7", "70000", 1));
  EXPECT_EQ(Code(doc), "003050") << "no port: cut to 16 bits it would reach another service";
  EXPECT_EQ(Text(doc), "IpPort 70000 is not a port (1-65535).");
}

CQuilletCtrl* cancelTarget = nullptr;
void CALLBACK CancelFromTimer(HWND, UINT, UINT_PTR, DWORD) { cancelTarget->CancelRequest(); }

// With ProcessControl 0 the ping shows the dialog, and its CANCEL ends the connection attempt.
TEST(PingServer, DialogIsShownAndItsCancelAnswers3011) {
  LoopbackPeer hanging(PeerMode::kHanging);
  Control control;
  const DWORD controlThread = GetCurrentThreadId();
  bool shown = false;
  hostTick = [&] {
    HWND dialog = testing::ProcessingDialogOf(controlThread);
    if (dialog == nullptr || shown) return;
    shown = IsWindowVisible(dialog) != FALSE;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &HostTimerProc);
  const std::string doc =
      Answer(control.ctrl->PingServer("127.0.0.1", std::to_string(hanging.Port()), 0));
  KillTimer(nullptr, timer);
  hostTick = nullptr;
  EXPECT_TRUE(shown);
  EXPECT_EQ(Code(doc), "003011");
  EXPECT_EQ(testing::ProcessingDialogOf(controlThread), nullptr) << "the dialog goes with the ping";
}

TEST(PingStoredServerList, CancelDuringTheConnectAnswers3011) {
  LoopbackPeer hanging(PeerMode::kHanging);
  Control control;
  control.ctrl->ServerList = {"127.0.0.1", "127.0.0.1"};
  // The host's cancel arrives from its timer while the connection waits.
  cancelTarget = control.ctrl;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &CancelFromTimer);
  const std::string doc =
      Answer(control.ctrl->PingStoredServerList(std::to_string(hanging.Port()), 1));
  KillTimer(nullptr, timer);
  EXPECT_EQ(Code(doc), "003011");
  EXPECT_EQ(Text(doc), "Connection Cancelled.");
}

}  // namespace
}  // namespace quillet
