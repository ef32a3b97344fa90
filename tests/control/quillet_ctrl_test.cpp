// CQuilletCtrl in-process: state, the busy rule, timeouts, cancel and the intermediate records.
#include "control/quillet_ctrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "framework/scoped_com.h"
#include "framework/text.h"
#include "framework/thread_caches.h"
#include "tests/control/control_test_support.h"
#include "tests/control/owned_control.h"

namespace quillet {
namespace {

using testing::Field;

using Control = testing::OwnedControl;

// Drives the control object directly and checks the state its calls share: the busy and cancel
// flags, both timeouts, the trace text, the server list and the stored request. A test puts a new
// control into a state by writing its fields, calls a method, then reads both the returned
// document and the fields. Setting Busy by hand stands in for a running request, so the busy rule
// is tested without a server or a second thread. Work methods return a BSTR, which goes through
// Take so that Field can look up single elements.
std::string Take(BSTR b) { return testing::TakeBstr(b); }

TEST(CQuilletCtrl, StartsIdleWithDefaultTimeouts) {
  Control c;
  EXPECT_EQ(c.ctrl->ConnectTimeout, 10);
  EXPECT_EQ(c.ctrl->ResponseTimeout, 300);
  EXPECT_TRUE(c.ctrl->ServerList.empty());
  EXPECT_EQ(c.ctrl->CanadianSequence.Value(), 1);
  EXPECT_FALSE(c.ctrl->Busy);
  EXPECT_FALSE(c.ctrl->CancelRequested);
  EXPECT_FALSE(c.ctrl->CanadianThreaded);
  EXPECT_EQ(c.ctrl->NotifyWindowHandle, nullptr);
}

// The host's thread keeps what requests share (framework/thread_caches.h) while a control lives
// on it, and lets go of it with the last one, before the host can end COM on the thread.
TEST(CQuilletCtrl, TheThreadKeepsItsCachesWhileAControlLivesOnIt) {
  // The test must start with no control alive on this thread; one left over would keep the caches
  // held and spoil the later checks for false.
  ASSERT_FALSE(ThreadCachesHeld());
  auto first = std::make_unique<Control>();
  EXPECT_TRUE(ThreadCachesHeld());
  auto second = std::make_unique<Control>();
  // The older control goes first, so caches tied to the control that created them would vanish
  // here while the second still lives.
  first.reset();
  EXPECT_TRUE(ThreadCachesHeld()) << "one control let go of the caches of another";
  second.reset();
  EXPECT_FALSE(ThreadCachesHeld());
  // A control made on another thread holds that thread's caches, never this one's.
  bool heldThere = false;
  std::thread other([&] {
    CoInitialize(nullptr);
    // The control is held by pointer so that reset can destroy it before CoUninitialize and the
    // caches can be checked in between.
    auto elsewhere = std::make_unique<Control>();
    heldThere = ThreadCachesHeld();
    elsewhere.reset();
    // Stays true only if the caches were held with the control alive and gone after it. The result
    // is judged on the main thread after join.
    heldThere = heldThere && !ThreadCachesHeld();
    CoUninitialize();
  });
  other.join();
  EXPECT_TRUE(heldThere);
  EXPECT_FALSE(ThreadCachesHeld());
}

TEST(CQuilletCtrl, TimeoutSettersKeepTheirRangeAndFallBack) {
  struct Case {
    bool connect;
    short given;
    short expected;
  } cases[] = {{true, 4, 10},    {true, 5, 5},       {true, 60, 60},   {true, 61, 10},
               {true, -5, 10},   {false, 59, 300},   {false, 60, 60},  {false, 3900, 3900},
               {false, 3901, 300}, {false, 0, 300}};
  for (const Case& c : cases) {
    // A new control for each case keeps an accepted value, such as 60, from carrying over into the
    // next one.
    Control control;
    CQuilletCtrl& ctrl = *control.ctrl;
    const short got = c.connect ? ctrl.SetConnectTimeout(c.given) : ctrl.SetResponseTimeout(c.given);
    const int stored = c.connect ? ctrl.ConnectTimeout : ctrl.ResponseTimeout;
    EXPECT_EQ(got, c.expected) << (c.connect ? "connect " : "response ") << c.given;
    EXPECT_EQ(stored, c.expected) << (c.connect ? "connect " : "response ") << c.given;
    EXPECT_FALSE(ctrl.Busy);
  }
}

TEST(CQuilletCtrl, TimeoutSettersWhileBusyReturnTheValueInForce) {
  Control c;
  // 20 and 100 differ from the defaults 10 and 300, so a refusal that answered with the default
  // would show. The 30 and 200 tried later are within range, which leaves Busy as the only ground
  // for refusing them.
  c.ctrl->SetConnectTimeout(20);
  c.ctrl->SetResponseTimeout(100);
  c.ctrl->Busy = true;
  c.ctrl->CancelRequested = true;
  EXPECT_EQ(c.ctrl->SetConnectTimeout(30), 20);
  EXPECT_EQ(c.ctrl->SetResponseTimeout(200), 100);
  EXPECT_EQ(c.ctrl->ConnectTimeout, 20);
  EXPECT_EQ(c.ctrl->ResponseTimeout, 100);
  EXPECT_TRUE(c.ctrl->Busy) << "the running request keeps its busy period";
  EXPECT_TRUE(c.ctrl->CancelRequested) << "and its cancel";
}

TEST(CQuilletCtrl, CancelRequestActsOnlyWhileBusy) {
  Control c;
  c.ctrl->CancelRequest();
  EXPECT_FALSE(c.ctrl->CancelRequested) << "an idle cancel must not cancel the next request";
  c.ctrl->Busy = true;
  c.ctrl->CancelRequest();
  EXPECT_TRUE(c.ctrl->CancelRequested);
  EXPECT_TRUE(c.ctrl->Busy);
}

// The six methods that do work, called with trace text "T2" where they take one.
struct WorkMethod {
  const char* name;
  bool transaction;  // carries the caller's trace text
  std::function<BSTR(CQuilletCtrl&)> call;
};

// The busy test runs over this table, so a new work method is covered by adding a row. The flag
// decides whether the refusal must carry "T2" or no trace element.
std::vector<WorkMethod> WorkMethods() {
  return {
      {"ProcessTransaction", true,
       [](CQuilletCtrl& c) { return c.ProcessTransaction("<TStream/>", 1, "pw", "T2"); }},
      {"ProcessCanadianTransaction", true,
       [](CQuilletCtrl& c) { return c.ProcessCanadianTransaction("<TStream/>", 1, "pw", "T2"); }},
      {"ServerIPConfig", false, [](CQuilletCtrl& c) { return c.ServerIPConfig("a,b", 1); }},
      {"PingStoredServerList", false,
       [](CQuilletCtrl& c) { return c.PingStoredServerList("9000", 1); }},
      {"GetIPAddressFromHostName", false,
       [](CQuilletCtrl& c) { return c.GetIPAddressFromHostName("host", 1); }},
      {"PingServer", false, [](CQuilletCtrl& c) { return c.PingServer("1.2.3.4", "9000", 1); }},
  };
}

TEST(CQuilletCtrl, WorkMethodsRefuseWhileBusyAndLeaveTheRequestAlone) {
  for (const WorkMethod& m : WorkMethods()) {
    Control c;
    CQuilletCtrl& ctrl = *c.ctrl;
    ctrl.Busy = true;
    // These values differ from what the table's calls pass in, so a refused call that stored its
    // own trace text, request or host list would be caught below.
    ctrl.UserTraceData = "running";
    ctrl.RequestInspector.xmlCommand = "<running/>";
    ctrl.ServerList = {"10.1.1.1", "10.1.1.2"};
    const std::string doc = Take(m.call(ctrl));
    EXPECT_EQ(Field(doc, "VornReturnCode"), "003002") << m.name;
    EXPECT_EQ(Field(doc, "TextResponse"), "In Process!") << m.name;
    EXPECT_EQ(Field(doc, "UserTraceData"), m.transaction ? "T2" : "<missing>") << m.name;
    EXPECT_TRUE(ctrl.Busy) << m.name;
    EXPECT_EQ(ctrl.UserTraceData, "running") << m.name;
    EXPECT_EQ(ctrl.RequestInspector.xmlCommand, "<running/>") << m.name;
    EXPECT_EQ(ctrl.ServerList, (ServerList{"10.1.1.1", "10.1.1.2"})) << m.name;
  }
}

// A Canadian request without its fields is refused before the PIN pad or a server is touched,
// and the call ends as every synchronous call does.
TEST(CQuilletCtrl, CanadianCallRefusesARequestWithoutItsFields) {
  Control c;
  CQuilletCtrl& ctrl = *c.ctrl;
  // Leftovers of an earlier call, each unlike what this call should leave behind. Sequence 7
  // instead of the initial 1 ties the number in the answer to this control.
  ctrl.UserTraceData = "earlier";
  ctrl.CanadianThreaded = true;
  ctrl.CanadianSequence = SequenceCounter(7);
  // The request is well-formed XML with nothing in it, so the refusal comes from the check for
  // fields, not from the parser.
  const std::string doc = Take(ctrl.ProcessCanadianTransaction("<TStream/>", 1, "pw", "T2"));
  EXPECT_EQ(Field(doc, "ResponseOrigin"), "Client");
  EXPECT_EQ(Field(doc, "VornReturnCode"), "003050");
  EXPECT_EQ(Field(doc, "CmdStatus"), "Error");
  EXPECT_EQ(Field(doc, "TextResponse"), "ComPort Not Found in XML Document.");
  EXPECT_EQ(Field(doc, "UserTraceData"), "T2");
  EXPECT_EQ(Field(doc, "SequenceNo"), "0010010070") << "the control's number, unchanged";
  EXPECT_FALSE(ctrl.Busy);
  EXPECT_FALSE(ctrl.CancelRequested);
  EXPECT_EQ(ctrl.UserTraceData, "T2") << "the call stores its trace text";
  EXPECT_FALSE(ctrl.CanadianThreaded);
  EXPECT_EQ(ctrl.RequestInspector.xmlCommand, "") << "a synchronous call keeps no request";
  EXPECT_EQ(ctrl.RequestInspector.clientServerPassword, "") << "nor its password";
}

}  // namespace
}  // namespace quillet
