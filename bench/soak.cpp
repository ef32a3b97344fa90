// The soak run behind ./quillet soak: mixed transactions with one control, then controls made and
// let go, every response accounted for and what the process holds compared.
//
//   soak [TRANSACTIONS [CONTROLS]]     10 000 and 1 000 unless given
//
// Phase 1 runs TRANSACTIONS requests with one control, in a cycle of twenty: synchronous and
// threaded approvals, a server that refuses the connection, a server that logs in and never
// answers (cut by a short response limit), and threaded requests cancelled while the reply is
// awaited or while the connection hangs. Phase 2 makes CONTROLS controls one after another, each
// for one request, and lets each go: after a synchronous or a threaded request, from inside its
// EventResponse handler, or while its threaded request still runs.
//
// Every request carries its own trace text. A synchronous one must return its document and fire
// nothing; a threaded one must return 3014 and then fire exactly one EventResponse, carrying its
// trace; each must end with the code its kind gives. What the process holds is measured at quiet
// points (no worker alive, every server done with its connection) after the first 100 and at the
// end of each phase. Exit 0 when every response was right and nothing grew beyond its slack, 1
// otherwise, 2 on a usage error.
#include <winsock2.h>
#include <windows.h>
#include <ocidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "framework/com_object.h"
#include "framework/scoped_com.h"
#include "framework/text.h"
#include "security/passphrase_setting.h"
#include "tests/exchange/loopback.h"
#include "tests/support/machine_passphrase.h"
#include "tests/support/process_figures.h"
#include "tests/support/worker_watch.h"
#include "tools/payserver/pay_server.h"

namespace quillet::soak {
namespace {

using bench::FieldOf;
using bench::NowMs;
using Microsoft::WRL::ComPtr;
using testing::Figure;
using testing::ProcessFigures;

constexpr int kDefaultTransactions = 10000;
constexpr int kDefaultControls = 1000;
constexpr int kFirstMeasurement = 100;
constexpr int kProgressEvery = 1000;
// The silent server's requests end at this limit; every other request has a generous one, so a
// slow moment of a shared machine is not taken for a timeout.
constexpr DWORD kSilentLimitMs = 100;
constexpr DWORD kOtherLimitMs = 20000;
constexpr DWORD kEventLimitMs = 20000;
// Growth allowed between the two measurements of a phase: a few objects the platform makes for
// itself on first use, and for memory the larger of a few hundred kB and a few percent (the heap
// settles in steps).
constexpr long kHandleSlack = 8;
constexpr long kGdiSlack = 8;
constexpr long kUserSlack = 4;
constexpr long kMemorySlackKb = 512;
constexpr long kMemorySlackPercent = 3;
constexpr size_t kFailuresShown = 20;

constexpr char kPassword[] = "soak password";
constexpr char kAbortedText[] = "Aborted at the client's request";

enum class Kind { kApproved, kRefused, kSilent, kCancelledInReply, kCancelledInConnect };

struct Step {
  Kind kind;
  bool threaded;
};

// Phase 1's cycle of twenty, repeated: half synchronous, every failure threaded and not.
constexpr Step kCycle[] = {
    {Kind::kApproved, false},           {Kind::kApproved, true},
    {Kind::kApproved, false},           {Kind::kRefused, false},
    {Kind::kApproved, true},            {Kind::kCancelledInReply, true},
    {Kind::kApproved, false},           {Kind::kSilent, false},
    {Kind::kApproved, true},            {Kind::kApproved, false},
    {Kind::kRefused, true},             {Kind::kApproved, false},
    {Kind::kCancelledInConnect, true},  {Kind::kApproved, true},
    {Kind::kApproved, false},           {Kind::kSilent, true},
    {Kind::kApproved, false},           {Kind::kCancelledInReply, true},
    {Kind::kApproved, true},            {Kind::kApproved, false},
};
constexpr int kCycleLength = static_cast<int>(std::size(kCycle));

// What each kind must end with.
struct Expected {
  const char* code;
  const char* text;
};

Expected ExpectedFor(Kind kind) {
  switch (kind) {
    case Kind::kApproved:
      return {"000000", "Approved by the simulated server"};
    case Kind::kRefused:
      return {"003051", "No Connection to any Server!"};
    case Kind::kSilent:
      return {"003010", "Timeout Waiting for Server Response!"};
    case Kind::kCancelledInReply:
      return {"000000", kAbortedText};
    case Kind::kCancelledInConnect:
      break;
  }
  return {"003011", "Connection Cancelled."};
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kApproved:
      return "approved";
    case Kind::kRefused:
      return "refused";
    case Kind::kSilent:
      return "silent";
    case Kind::kCancelledInReply:
      return "cancelled-in-reply";
    case Kind::kCancelledInConnect:
      break;
  }
  return "cancelled-in-connect";
}

// Every message of the thread dispatched until done() holds or limit ms have passed.
bool PumpUntil(const std::function<bool()>& done, DWORD limit) {
  const double until = NowMs() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    if (NowMs() >= until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// A control that counts how many of its kind are alive, so a control let go is seen deleted.
class SoakCtrl : public CQuilletCtrl {
 public:
  SoakCtrl() { ++live; }
  ~SoakCtrl() override { --live; }
  static inline int live = 0;  // the control's thread only
};

// Hears EventResponse: how many came since the last Reset, and the last one.
class Sink : public ComObject<IDispatch> {
 public:
  int count = 0;
  std::string last;
  std::function<void()> onEvent;

  void Reset() {
    count = 0;
    last.clear();
  }

  STDMETHODIMP GetTypeInfoCount(UINT* types) override {
    *types = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                      EXCEPINFO*, UINT*) override {
    ++count;
    const bool one = dispid == 1 && params != nullptr && params->cArgs == 1 &&
                     V_VT(&params->rgvarg[0]) == VT_BSTR;
    last = one ? BstrToAnsi(V_BSTR(&params->rgvarg[0])) : std::string("<not EventResponse>");
    if (onEvent) onEvent();
    return S_OK;
  }
};

// A POS host of one control: it holds the control only through IUnknown and IDispatch, and
// hears it through a connection-point sink that lives as long as the host.
class SoakHost {
 public:
  explicit SoakHost(ComPtr<Sink> sink) : ctrl(new SoakCtrl()), sink_(std::move(sink)) {
    unknown_ = Adopt(ctrl->InnerUnknown());
    ctrl->seams.beginThread = &testing::WatchedBeginThread;
    ComPtr<IConnectionPointContainer> container;
    DWORD cookie = 0;
    ok_ = SUCCEEDED(unknown_.As(&dispatch_)) && SUCCEEDED(unknown_.As(&container)) &&
          SUCCEEDED(container->FindConnectionPoint(kDQuilletEventsIid, &point_)) &&
          SUCCEEDED(point_->Advise(sink_.Get(), &cookie));
  }
  SoakHost(const SoakHost&) = delete;
  SoakHost& operator=(const SoakHost&) = delete;
  ~SoakHost() { Release(); }

  bool ok() const { return ok_; }

  std::string ProcessTransaction(const std::string& request, short mode,
                                 const std::string& trace) {
    return bench::CallProcessTransaction(dispatch_.Get(), request, mode, kPassword, trace);
  }

  void CancelRequest() {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    dispatch_->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                      nullptr);
  }

  // Every reference the host has goes; the sink stays advised as far as the host knows.
  void Release() {
    point_.Reset();
    dispatch_.Reset();
    unknown_.Reset();
    ctrl = nullptr;
  }

  SoakCtrl* ctrl;  // for the seams; null once released

 private:
  ComPtr<Sink> sink_;
  ComPtr<IUnknown> unknown_;
  ComPtr<IDispatch> dispatch_;
  ComPtr<IConnectionPoint> point_;
  bool ok_ = false;
};

std::string Request(unsigned short port) {
  return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(port) +
         "</IpPort><MerchantID>700000</MerchantID><TranType>Purchase</TranType>"
         "<Amount>12.50</Amount></Transaction></TStream>";
}

// The peers of every kind, and how many connections each has been given, so a quiet point can
// wait until each server is done with them.
struct Peers {
  PayServer approving;
  PayServer silent;
  PayServer aborting;
  PayServer refusing;
  std::unique_ptr<testing::LoopbackPeer> hanging;
  size_t approvingConnections = 0;
  size_t silentConnections = 0;
  size_t abortingConnections = 0;

  bool Start() {
    PayServerScript approve;
    approve.keepRecords = false;  // the server's memory is not the control's
    PayServerScript never = approve;
    never.reply = PayServerScript::Reply::kNone;
    PayServerScript abort = approve;
    abort.replyAfterAborts = 1;
    abort.replyDocument = std::string("<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                                      "<CmdStatus>Cancelled</CmdStatus><TextResponse>") +
                          kAbortedText + "</TextResponse></CmdResponse></RStream>";
    PayServerScript refuse = approve;
    refuse.refuseConnections = true;
    const char* passphrase = bench::kBenchPassphrase;
    if (!approving.Start(passphrase, approve) || !silent.Start(passphrase, never) ||
        !aborting.Start(passphrase, abort) || !refusing.Start(passphrase, refuse)) {
      return false;
    }
    hanging = std::make_unique<testing::LoopbackPeer>(testing::PeerMode::kHanging);
    return true;
  }

  unsigned short PortFor(Kind kind) const {
    switch (kind) {
      case Kind::kApproved:
        return approving.Port();
      case Kind::kRefused:
        return refusing.Port();
      case Kind::kSilent:
        return silent.Port();
      case Kind::kCancelledInReply:
        return aborting.Port();
      case Kind::kCancelledInConnect:
        break;
    }
    return hanging->Port();
  }

  void Count(Kind kind) {
    if (kind == Kind::kApproved) ++approvingConnections;
    if (kind == Kind::kSilent) ++silentConnections;
    if (kind == Kind::kCancelledInReply) ++abortingConnections;
  }

  bool AllDone(DWORD limit) {
    return approving.WaitForConnections(approvingConnections, limit) &&
           silent.WaitForConnections(silentConnections, limit) &&
           aborting.WaitForConnections(abortingConnections, limit);
  }
};

// What went wrong, counted, with the first few described.
struct Tally {
  int done = 0;
  int lost = 0;
  int doubled = 0;
  int wrong = 0;
  std::vector<std::string> described;

  int Failures() const { return lost + doubled + wrong; }
  void Note(int& counter, const std::string& what) {
    ++counter;
    if (described.size() < kFailuresShown) described.push_back(what);
  }
};

// Checks a response document against its kind and its trace text; empty when it is right.
std::string Mismatch(const std::string& document, Kind kind, const std::string& trace) {
  const Expected expected = ExpectedFor(kind);
  const std::string code = FieldOf(document, "VornReturnCode");
  const std::string text = FieldOf(document, "TextResponse");
  const std::string echoed = FieldOf(document, "UserTraceData");
  if (code == expected.code && text == expected.text && echoed == trace) return std::string();
  return "code " + code + " text \"" + text + "\" trace \"" + echoed + "\"";
}

// One request of a kind through host, checked; the control is quiet again afterwards.
void RunOne(SoakHost& host, Sink& sink, Peers& peers, const Step& step, const std::string& trace,
            Tally& tally) {
  sink.Reset();
  host.ctrl->seams.exchangeLimits.responseMilliseconds =
      step.kind == Kind::kSilent ? kSilentLimitMs : kOtherLimitMs;
  const std::string request = Request(peers.PortFor(step.kind));
  peers.Count(step.kind);
  const std::string label = trace + " (" + KindName(step.kind) + ")";
  ++tally.done;

  if (!step.threaded) {
    const std::string document = host.ProcessTransaction(request, 1, trace);
    const std::string mismatch = Mismatch(document, step.kind, trace);
    if (!mismatch.empty()) tally.Note(tally.wrong, label + ": " + mismatch);
    PumpUntil([] { return false; }, 0);
    if (sink.count != 0) tally.Note(tally.doubled, label + ": a synchronous request fired an event");
    return;
  }

  const int requestsBefore = peers.aborting.RequestsReceived();
  const std::string started = host.ProcessTransaction(request, 2, trace);
  if (FieldOf(started, "VornReturnCode") != "003014" ||
      FieldOf(started, "UserTraceData") != trace) {
    tally.Note(tally.wrong, label + ": started with " + FieldOf(started, "VornReturnCode"));
  }
  if (step.kind == Kind::kCancelledInReply) {
    // Once the server has the request the cancel becomes an abort, which the server answers.
    PumpUntil([&] { return peers.aborting.RequestsReceived() > requestsBefore; }, kEventLimitMs);
    host.CancelRequest();
  } else if (step.kind == Kind::kCancelledInConnect) {
    host.CancelRequest();  // the connection hangs: the worker is in it, or about to be
  }
  if (!PumpUntil([&] { return sink.count > 0; }, kEventLimitMs)) {
    tally.Note(tally.lost, label + ": no EventResponse");
  } else {
    const std::string mismatch = Mismatch(sink.last, step.kind, trace);
    if (!mismatch.empty()) tally.Note(tally.wrong, label + ": " + mismatch);
  }
  if (!testing::WaitForWorkers(kEventLimitMs)) tally.Note(tally.lost, label + ": worker never ended");
  if (sink.count > 1) tally.Note(tally.doubled, label + ": " + std::to_string(sink.count) + " events");
  // A host that let the control go from its handler has no control left to ask.
  if (host.ctrl != nullptr && host.ctrl->Busy) {
    tally.Note(tally.wrong, label + ": still busy after its event");
  }
}

// A quiet point: no worker alive, every server done with its connections, posted messages run.
ProcessFigures MeasureQuiet(Peers& peers, Sink& sink, Tally& tally) {
  testing::WaitForWorkers(kEventLimitMs);
  peers.AllDone(kEventLimitMs);
  sink.Reset();
  PumpUntil([] { return false; }, 100);
  if (sink.count != 0) tally.Note(tally.doubled, "an event came after its request was done");
  return testing::MeasureProcess();
}

struct Row {
  const char* name;
  Figure start;
  Figure first;
  Figure last;
  long slack;
};

long MemorySlack(long firstKb) {
  return std::max(kMemorySlackKb, firstKb * kMemorySlackPercent / 100);
}

// Prints the two measurements side by side; false when a figure grew beyond its slack.
// The figures at the start are shown for reference only: the first requests load the
// providers, the DOM and Winsock, so growth is judged from the figures after the first ones.
bool CompareFigures(const char* title, int firstCount, const ProcessFigures& start,
                    const ProcessFigures& first, const ProcessFigures& last) {
  const Row rows[] = {
      {"handles", start.handles, first.handles, last.handles, kHandleSlack},
      {"GDI objects", start.gdiObjects, first.gdiObjects, last.gdiObjects, kGdiSlack},
      {"USER objects", start.userObjects, first.userObjects, last.userObjects, kUserSlack},
      {"working set, kB", start.workingSetKb, first.workingSetKb, last.workingSetKb,
       MemorySlack(first.workingSetKb.value)},
      {"private bytes, kB", start.privateKb, first.privateKb, last.privateKb,
       MemorySlack(first.privateKb.value)},
  };
  char afterFirst[32];
  std::snprintf(afterFirst, sizeof afterFirst, "after %d", firstCount);
  std::printf("\n%s\n", title);
  std::printf("  %-18s %10s %10s %10s %9s %9s  %-8s %s\n", "figure", "at start", afterFirst,
              "at the end", "growth", "allowed", "source", "verdict");
  bool flat = true;
  for (const Row& row : rows) {
    const bool known = row.first.source != testing::FigureSource::kUnavailable &&
                       row.last.source != testing::FigureSource::kUnavailable;
    const long growth = row.last.value - row.first.value;
    const bool grew = known && growth > row.slack;
    flat = flat && !grew;
    std::printf("  %-18s %10ld %10ld %10ld %+9ld %+9ld  %-8s %s\n", row.name, row.start.value,
                row.first.value, row.last.value, growth, row.slack,
                testing::SourceName(row.last.source),
                !known ? "not measured" : grew ? "GREW" : "ok");
  }
  if (first.handles.source == testing::FigureSource::kCounted ||
      first.gdiObjects.source == testing::FigureSource::kCounted ||
      first.userObjects.source == testing::FigureSource::kCounted) {
    std::printf("  (counted: the platform keeps no count of these, so the objects themselves\n"
                "   were counted: handles by probing the table, GDI objects in Wine's table,\n"
                "   USER objects as windows)\n");
  }
  return flat;
}

void ReportTally(const char* phase, const Tally& tally) {
  std::printf("  responses: %d requests, %d right, %d lost, %d doubled, %d wrong\n", tally.done,
              tally.done - tally.Failures(), tally.lost, tally.doubled, tally.wrong);
  for (const std::string& what : tally.described) std::printf("  %s: %s\n", phase, what.c_str());
}

void Progress(const char* phase, int done, int total, const Tally& tally, double startMs) {
  std::printf("soak: %s %d of %d, %d failures so far, %.0f s\n", phase, done, total,
              tally.Failures(), (NowMs() - startMs) / 1000);
  std::fflush(stdout);
}

// Runs one phase of count steps: the figures after the first ones and at the end, compared,
// and every response accounted for. A step is numbered from 1 and notes what it saw in tally.
bool RunPhase(const char* phase, const char* unit, const char* title, Peers& peers, Sink& sink,
              int count, const std::function<void(int, Tally&)>& step) {
  Tally tally;
  const ProcessFigures atStart = MeasureQuiet(peers, sink, tally);
  ProcessFigures first;
  const double start = NowMs();
  for (int i = 1; i <= count; ++i) {
    step(i, tally);
    if (i == std::min(kFirstMeasurement, count)) first = MeasureQuiet(peers, sink, tally);
    if (i % kProgressEvery == 0) Progress(unit, i, count, tally, start);
  }
  const ProcessFigures last = MeasureQuiet(peers, sink, tally);
  char heading[160];
  std::snprintf(heading, sizeof heading, "%s: %d %s, %.0f s", phase, count, title,
                (NowMs() - start) / 1000);
  const bool flat =
      CompareFigures(heading, std::min(kFirstMeasurement, count), atStart, first, last);
  ReportTally(phase, tally);
  return flat && tally.Failures() == 0;
}

// Phase 1: count requests with one control.
bool OneControl(Peers& peers, int count) {
  auto sinkObject = Adopt(new Sink());
  Sink& sink = *sinkObject.Get();
  SoakHost host(sinkObject);
  if (!host.ok()) return false;
  return RunPhase("soak phase 1", "transaction", "transactions with one control", peers, sink,
                  count, [&](int i, Tally& tally) {
                    const Step& step = kCycle[(i - 1) % kCycleLength];
                    RunOne(host, sink, peers, step, "soak-" + std::to_string(i), tally);
                  });
}

// How phase 2 lets each control go, in a cycle of ten.
enum class Parting { kAfterSynchronous, kAfterThreaded, kInsideTheEvent, kWhileRunning };
constexpr Parting kPartings[] = {
    Parting::kAfterSynchronous, Parting::kAfterThreaded,  Parting::kAfterSynchronous,
    Parting::kInsideTheEvent,   Parting::kAfterThreaded,  Parting::kAfterSynchronous,
    Parting::kWhileRunning,     Parting::kAfterThreaded,  Parting::kAfterSynchronous,
    Parting::kInsideTheEvent,
};

// One control made, used once and let go as parting says; it must be deleted afterwards.
void RunFresh(Peers& peers, Sink& sink, Parting parting, const std::string& trace,
              Tally& tally) {
  {
    SoakHost host{ComPtr<Sink>(&sink)};
    if (!host.ok()) {
      tally.Note(tally.wrong, trace + ": the control could not be hosted");
      return;
    }
    switch (parting) {
      case Parting::kAfterSynchronous:
        RunOne(host, sink, peers, {Kind::kApproved, false}, trace, tally);
        break;
      case Parting::kAfterThreaded:
        RunOne(host, sink, peers, {Kind::kApproved, true}, trace, tally);
        break;
      case Parting::kInsideTheEvent:
        sink.onEvent = [&host] { host.Release(); };
        RunOne(host, sink, peers, {Kind::kApproved, true}, trace, tally);
        sink.onEvent = nullptr;
        break;
      case Parting::kWhileRunning: {
        // Let go once the server has the request: the exchange is cancelled (an abort, which
        // this server answers) and nothing more reaches the host.
        sink.Reset();
        ++tally.done;
        peers.Count(Kind::kCancelledInReply);
        const int before = peers.aborting.RequestsReceived();
        const std::string started =
            host.ProcessTransaction(Request(peers.aborting.Port()), 2, trace);
        if (FieldOf(started, "VornReturnCode") != "003014") {
          tally.Note(tally.wrong, trace + ": started with " + FieldOf(started, "VornReturnCode"));
        }
        PumpUntil([&] { return peers.aborting.RequestsReceived() > before; }, kEventLimitMs);
        host.Release();
        testing::WaitForWorkers(kEventLimitMs);
        PumpUntil([] { return false; }, 0);
        if (sink.count != 0) tally.Note(tally.doubled, trace + ": an event after the release");
        break;
      }
    }
  }
  if (!PumpUntil([] { return SoakCtrl::live == 0; }, kEventLimitMs)) {
    tally.Note(tally.wrong, trace + ": the control let go was never deleted");
  }
}

// Phase 2: count controls, each made, used once and let go.
bool FreshControls(Peers& peers, int count) {
  auto sinkObject = Adopt(new Sink());
  Sink& sink = *sinkObject.Get();
  return RunPhase("soak phase 2", "control", "controls made, used once and let go", peers, sink,
                  count, [&](int i, Tally& tally) {
                    const Parting parting = kPartings[(i - 1) % std::size(kPartings)];
                    RunFresh(peers, sink, parting, "fresh-" + std::to_string(i), tally);
                  });
}

bool Count(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1000000) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace
}  // namespace quillet::soak

int main(int argc, char** argv) {
  using namespace quillet;
  using namespace quillet::soak;
  int transactions = kDefaultTransactions;
  int controls = kDefaultControls;
  if (argc > 3 || (argc > 1 && !Count(argv[1], &transactions)) ||
      (argc > 2 && !Count(argv[2], &controls))) {
    std::fprintf(stderr, "usage: soak [TRANSACTIONS [CONTROLS]]\n");
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 1;
  bool passed = false;
  {
    testing::SavedPassphraseSetting saved;
    StoreSharedPassphrase(bench::kBenchPassphrase);
    Peers peers;
    if (!peers.Start()) {
      std::fprintf(stderr, "soak: the simulated servers did not start\n");
      OleUninitialize();
      return 1;
    }
    const bool one = OneControl(peers, transactions);
    const bool fresh = FreshControls(peers, controls);
    passed = one && fresh;
  }
  std::printf("\nsoak: %s\n", passed ? "passed" : "FAILED");
  OleUninitialize();
  return passed ? 0 : 1;
}
