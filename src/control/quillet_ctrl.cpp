// CQuilletCtrl: the payment-client control a host sees, its shared state and its nine methods.
#include "control/quillet_ctrl.h"

#include <new>
#include <utility>

#include "control/method_trace.h"
#include "control/notify_window.h"
#include "control/quillet_app.h"
#include "control/quillet_guids.h"
#include "control/quillet_resource_ids.h"
#include "control/request_worker.h"
#include "core/wiped_text.h"
#include "exchange/cmd_response_record.h"
#include "framework/module_instance.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"
#include "framework/text.h"
#include "framework/thread_caches.h"
#include "ui/message_pump.h"
#include "ui/processing_dialog.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

BSTR ToBstr(const std::string& text) { return ScopedBstr(text).release(); }

// The caller's trace text as the last child of CmdResponse, in exactly one UserTraceData element,
// the document then written in the control's indented form. A response that does not parse, or
// has no CmdResponse to take the element, is passed on as it came: dropping the server's own
// element without a place for ours would lose what it said.
std::string WithTraceText(const std::string& response, const std::string& traceText) {
  XmlDocument document;
  if (!document.Load(response)) return response;
  // SetValue and GetXml in one walk.
  std::string written;
  if (!document.GetXmlWithValue("CmdResponse", "UserTraceData", traceText, written)) {
    return response;
  }
  return written;
}


short Clamp(int value, int low, int high, int fallback) {
  return static_cast<short>(value >= low && value <= high ? value : fallback);
}

}  // namespace

CQuilletCtrl::CQuilletCtrl(IUnknown* outer)
    : COleControl(outer, kQuilletClsid, QuilletTypeLibrary(), kQuilletMiscStatus),
      traceNumber_(NextTraceControlNumber()),
      cachesThread_(::GetCurrentThreadId()),
      worker_(RequestWorker::Start()) {
  // The caches of the thread go with its last control, before the host can end its COM.
  PrepareThreadCaches();
  InitializeIIDs(&kDQuilletIid, &kDQuilletEventsIid);
  PrepareNextWindow();
  RefreshTrace();
  TraceControlScope scope(traceNumber_);
  QUILLET_TRACE("control created");
}

CQuilletCtrl::~CQuilletCtrl() {
  TraceControlScope scope(traceNumber_);
  QUILLET_TRACE("control destroyed");
  // No request runs on it now (a running one holds the control): it ends, and is waited for.
  if (worker_ != nullptr) worker_->End();
  DiscardNextWindow();
  // The last request's window may still wait for its closing message; it must not call us.
  if (auto* window = dynamic_cast<NotifyWindow*>(CWnd::FromHandlePermanent(NotifyWindowHandle))) {
    window->ForgetControl();
    ::PostMessageA(NotifyWindowHandle, WM_RESULT_READY, 0, 0);
  }
  // Destroyed on another thread (a threaded result given up, its own thread alive or not), the
  // hold goes back to that thread, which gives it back at its next look at its caches.
  ReleaseThreadCachesOf(cachesThread_);
}

const DispatchEntry* CQuilletCtrl::GetDispatchTable(size_t* count) const {
  static constexpr DispatchEntry kTable[] = {
      DispatchFunction<&CQuilletCtrl::ProcessTransaction>(1),
      DispatchFunction<&CQuilletCtrl::ServerIPConfig>(2),
      DispatchFunction<&CQuilletCtrl::PingStoredServerList>(3),
      DispatchFunction<&CQuilletCtrl::CancelRequest>(4),
      DispatchFunction<&CQuilletCtrl::GetIPAddressFromHostName>(5),
      DispatchFunction<&CQuilletCtrl::PingServer>(6),
      DispatchFunction<&CQuilletCtrl::SetConnectTimeout>(7),
      DispatchFunction<&CQuilletCtrl::SetResponseTimeout>(8),
      DispatchFunction<&CQuilletCtrl::ProcessCanadianTransaction>(9),
  };
  *count = std::size(kTable);
  return kTable;
}

std::vector<CLSID> CQuilletCtrl::GetPropertyPageIds() const { return {kQuilletPropPageClsid}; }

// ---- the busy rule ----

void CQuilletCtrl::BeginOperation() {
  CancelRequested = false;
  Busy = true;
}

void CQuilletCtrl::EndOperation() {
  CancelRequested = false;
  Busy = false;
}

void CQuilletCtrl::BeginServerTool() {
  BeginOperation();
  UserTraceData.clear();
}

BSTR CQuilletCtrl::InProcessResponse(const std::string& traceText) {
  QUILLET_TRACE("refused: a request is already running (3002)");
  return ToBstr(CodedResponse(ReturnCode::kInProcess, traceText));
}

// ---- transactions ----

BSTR CQuilletCtrl::ProcessTransaction(const std::string& XMLCommand, short ProcessControl,
                                      const std::string& ClientServerPassword,
                                      const std::string& userTraceData) {
  MethodTrace trace(traceNumber_, "ProcessTransaction", "ProcessControl ", ProcessControl,
                    ", request of ", XMLCommand.size(), " characters");
  const quillet::ProcessControl mode(ProcessControl);
  // Made on every path; its destructor re-enables the owner and closes the window if shown.
  ProcessingDialog dialog;
  if (Busy) return InProcessResponse(userTraceData);
  TraceDocument("request from the POS", XMLCommand);
  BeginOperation();
  CanadianThreaded = false;
  UserTraceData = userTraceData;
  RequestInspector.Reset();
  RequestInspector.xmlCommand = XMLCommand;
  RequestInspector.clientServerPassword = ClientServerPassword;

  if (mode.IsThreaded()) {
    const std::string started = StartThreadedRequest(&CQuilletCtrl::TransactionWorker);
    trace.Answer(started);
    return ToBstr(started);
  }

  PlainWaitPump plain;
  ExchangeState state = MakeExchangeState();
  std::string password = ClientServerPassword;
  std::string reply = RunExchange(state, mode, password, dialog, plain);
  WipeText(password);
  // The request holder kept the card's track and the password: neither outlives the call.
  RequestInspector.Reset();
  std::string result = WithTraceText(reply, UserTraceData);
  WipeText(reply);
  EndOperation();
  dialog.DestroyWindow();
  trace.Answer(result);
  BSTR answer = ToBstr(result);
  WipeText(result);
  return answer;
}

BSTR CQuilletCtrl::ProcessCanadianTransaction(const std::string& XMLCommand, short ProcessControl,
                                              const std::string& ClientServerPassword,
                                              const std::string& userTraceData) {
  MethodTrace trace(traceNumber_, "ProcessCanadianTransaction", "ProcessControl ",
                    ProcessControl, ", request of ", XMLCommand.size(), " characters");
  const quillet::ProcessControl mode(ProcessControl);
  // Made on every path; its destructor re-enables the owner and closes the window if shown.
  ProcessingDialog dialog;
  if (Busy) return InProcessResponse(userTraceData);
  TraceDocument("request from the POS", XMLCommand);
  BeginOperation();
  CanadianThreaded = false;
  // Up before the PIN pad is first spoken to, and kept up through the customer's steps and the
  // exchange: its CANCEL reaches the pad as well as the server.
  if (mode.ShowsDialog()) dialog.ShowToOperator();
  UserTraceData = userTraceData;

  if (mode.IsThreaded()) {
    // The response operations leave the busy period to the event path.
    CanadianThreaded = true;
    RequestInspector.Reset();
    RequestInspector.xmlCommand = XMLCommand;
    RequestInspector.clientServerPassword = ClientServerPassword;
    const std::string started = StartThreadedRequest(&CQuilletCtrl::CanadianWorker);
    trace.Answer(started);
    return ToBstr(started);
  }

  PlainWaitPump plain;
  std::string result;
  {
    CanadianFlow flow(MakeCanadianContext(plain));
    result = flow.Run(XMLCommand, ClientServerPassword, mode, dialog);
  }
  if (!CanadianThreaded) EndOperation();
  dialog.DestroyWindow();
  trace.Answer(result);
  // The answer for a card that is no debit card holds its whole track.
  BSTR answer = ToBstr(result);
  WipeText(result);
  return answer;
}

CanadianContext CQuilletCtrl::MakeCanadianContext(WaitPump& plain) {
  return CanadianContext{MakeExchangeState(), CanadianSequence,
                         PinPadAccess{plain, seams.canadian.padOpen, seams.canadian.padTimings}};
}

// ---- threaded requests ----

ExchangeState CQuilletCtrl::MakeExchangeState() {
  ExchangeState state{RequestInspector, ServerList,      CancelRequested,
                      UserTraceData,    ConnectTimeout,  ResponseTimeout,
                      seams.exchangeLimits};
  state.abandoned = &releasedByHost_;
  return state;
}

void CQuilletCtrl::PrepareNextWindow() {
  if (NextNotifyWindow() != nullptr) return;
  auto* notify = new (std::nothrow) NotifyWindow(nullptr, std::make_shared<ResultHandoff>());
  if (notify == nullptr) return;
  nextWindow_ = notify->Create();
  if (nextWindow_ == nullptr) delete notify;  // it has no window that would delete it
}

NotifyWindow* CQuilletCtrl::NextNotifyWindow() const {
  if (nextWindow_ == nullptr) return nullptr;
  return dynamic_cast<NotifyWindow*>(CWnd::FromHandlePermanent(nextWindow_));
}

void CQuilletCtrl::DiscardNextWindow() {
  const HWND window = nextWindow_;
  nextWindow_ = nullptr;
  if (window == nullptr || !::IsWindow(window)) return;
  // Its own thread destroys it; from another thread it is asked to go by its own message.
  if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
    ::DestroyWindow(window);
  } else {
    ::PostMessageA(window, WM_RESULT_READY, 0, 0);
  }
}

std::string CQuilletCtrl::StartThreadedRequest(ThreadProcedure procedure) {
  threadedCallStart_ = GetTickCount();
  HWND window = nullptr;
  if (seams.notifyWindowFails) return ThreadStartFailure(nullptr);
  if (NotifyWindow* prepared = NextNotifyWindow()) {
    // The window made for this request before it came, and its hand-over.
    nextWindow_ = nullptr;
    window = prepared->m_hWnd;
    handoff_ = prepared->Handoff();
    prepared->AttachControl(this);
  } else {
    handoff_ = std::make_shared<ResultHandoff>();
    auto* notify = new (std::nothrow) NotifyWindow(this, handoff_);
    if (notify == nullptr) return ThreadStartFailure(nullptr);
    window = notify->Create();
    if (window == nullptr) {
      delete notify;  // it has no window that would delete it
      return ThreadStartFailure(nullptr);
    }
  }
  NotifyWindowHandle = window;
  handoff_->window = window;

  // The worker's hold keeps this object, and so the module's code, until its result is fired.
  AddHold();
  // The prepared thread stands for the product's thread start; a test's seam starts one of its own.
  if (worker_ != nullptr && seams.beginThread == &BeginThread &&
      worker_->Run(procedure, this)) {
    // While the worker runs, the next request's window is made.
    PrepareNextWindow();
    return SuccessRecord(ReturnCode::kThreadedStarted, UserTraceData).BuildResponse();
  }
  CWinThread* thread = seams.beginThread(procedure, this, THREAD_PRIORITY_NORMAL, 0,
                                         CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    ReleaseHold();
    return ThreadStartFailure(window);
  }
  const DWORD previous = thread->ResumeThread();
  if (previous != 0 && previous != 1) {
    // Still suspended, it never ran a line: end it and its object, which cannot end itself.
    CWinThread::DiscardSuspended(thread);
    ReleaseHold();
    return ThreadStartFailure(window);
  }
  PrepareNextWindow();
  return SuccessRecord(ReturnCode::kThreadedStarted, UserTraceData).BuildResponse();
}

std::string CQuilletCtrl::ThreadStartFailure(HWND window) {
  QUILLET_TRACE("the request's worker could not be started (3017)");
  // No worker will read the request, its track or the password.
  RequestInspector.Reset();
  const std::string response = CodedResponse(ReturnCode::kEventThreadFailed, UserTraceData);
  FireEventResponse(response);
  if (window != nullptr && ::IsWindow(window)) {
    ::PostMessageA(window, WM_RESULT_READY, 0, 0);
  }
  EndOperation();
  return response;
}

UINT CQuilletCtrl::TransactionWorker(void* control) {
  auto* self = static_cast<CQuilletCtrl*>(control);
  TraceControlScope scope(self->traceNumber_);
  QUILLET_TRACE("worker started for ProcessTransaction");
  // An earlier initialisation on this thread (S_FALSE) counts as success.
  if (FAILED(self->seams.coInitialize(nullptr))) {
    // The request stays unsent: what it carried of the card and the password goes now.
    self->RequestInspector.Reset();
    self->PostResult(CodedResponse(ReturnCode::kWorkerCoInitFailed, self->UserTraceData));
    return 0;
  }
  // After the hand-over the control may be gone at any moment: nothing touches it again.
  {
    ThreadCachesHold caches;  // given back before COM ends on this thread
    self->RunTransactionWork();
  }
  ::CoUninitialize();
  return 0;
}

void CQuilletCtrl::RunTransactionWork() {
  PlainWaitPump plain;
  ExchangeState state = MakeExchangeState();
  RunExchangeThreaded(state, plain, [this](std::string response) {
    // Before the hand-over, after which the control may be gone: the request holder kept the
    // card's track and the password.
    RequestInspector.Reset();
    PostResult(std::move(response));
  });
}

UINT CQuilletCtrl::CanadianWorker(void* control) {
  auto* self = static_cast<CQuilletCtrl*>(control);
  TraceControlScope scope(self->traceNumber_);
  QUILLET_TRACE("worker started for ProcessCanadianTransaction");
  if (FAILED(self->seams.coInitialize(nullptr))) {
    // The request stays unread: what it carried of the password goes now.
    WipeText(self->RequestInspector.xmlCommand);
    WipeText(self->RequestInspector.clientServerPassword);
    self->PostResult(CodedResponse(ReturnCode::kWorkerCoInitFailed, self->UserTraceData));
    return 0;
  }
  // After the hand-over the control may be gone at any moment: nothing touches it again.
  {
    ThreadCachesHold caches;  // given back before COM ends on this thread
    self->RunCanadianThreaded();
  }
  ::CoUninitialize();
  return 0;
}

void CQuilletCtrl::RunCanadianThreaded() {
  BSTR response = nullptr;
  {
    PlainWaitPump plain;
    ProcessingDialog neverShown;
    // Copies: the flow stores each request it sends into the inspector, and wipes it at the end.
    std::string request = RequestInspector.xmlCommand;
    std::string password = RequestInspector.clientServerPassword;
    CanadianContext context = MakeCanadianContext(plain);
    // A host that lets the control go now hears nothing of the call, an approval included.
    context.unheard = &releasedByHost_;
    CanadianFlow flow(context);
    response = ToBstr(flow.Run(request, password, 1, neverShown));
    WipeText(request);
    WipeText(password);
  }
  PostBstrResult(response);
}

void CQuilletCtrl::PostResult(std::string response) {
  PendingResponse = WithTraceText(response, UserTraceData);
  WipeText(response);
  QUILLET_TRACE("worker done: ", ResponseCodeForTrace(PendingResponse),
                ", handed to the control's thread");
  // Ours to keep: once the result is taken, this object may be gone at any moment.
  const std::shared_ptr<ResultHandoff> handoff = handoff_;
  HWND target = handoff->window;
  for (;;) {
    if (::PostMessageA(target, WM_RESULT_READY, 1, 0)) {
      ::PostMessageA(target, WM_RESULT_READY, 0, 0);
      // A window destroyed with our messages in it has a stand-in to post to again.
      while (handoff->state == ResultHandoff::kPending && ::IsWindow(target)) {
        handoff->WaitForChange(5);
      }
      if (handoff->state != ResultHandoff::kPending) return;
    }
    const HWND next = handoff->window;
    if (next == target || !::IsWindow(next)) break;
    target = next;
  }
  // No window of the control's thread is left to take the result: that thread has ended, and no
  // event can be fired. The hold is given back here, the one place the control can still be
  // let go from.
  if (!handoff->GiveUp()) return;
  QUILLET_TRACE("no window of the control's thread is left: the result cannot be fired");
  CancelRequested = false;
  Busy = false;
  ReleaseHold();
}

void CQuilletCtrl::PostBstrResult(BSTR response) {
  std::string text = BstrToAnsi(response);
  WipeAndFreeBstr(response);
  PostResult(std::move(text));
}

void CQuilletCtrl::DeliverPendingResponse() {
  FirePendingResponse();
  ReleaseHold();
}

void CQuilletCtrl::OnReleasedByHost() {
  TraceControlScope scope(traceNumber_);
  QUILLET_TRACE("the POS let the control go", Busy ? " during a request" : "");
  COleControl::OnReleasedByHost();
  releasedByHost_ = true;
  CancelRequest();
}

// ---- server tools ----

// ---- cancel and timeouts ----

void CQuilletCtrl::CancelRequest() {
  MethodTrace trace(traceNumber_, "CancelRequest");
  // Only a running operation can be cancelled; an idle control stays as it is, so a later
  // request does not start out cancelled.
  if (Busy) CancelRequested = true;
  trace.Outcome(Busy ? "the running request is told to cancel" : "nothing runs, nothing to cancel");
}

short CQuilletCtrl::SetConnectTimeout(short Timeout) {
  MethodTrace trace(traceNumber_, "SetConnectTimeout", Timeout);
  if (Busy) return static_cast<short>(ConnectTimeout);
  BeginOperation();
  ConnectTimeout = Clamp(Timeout, kMinConnectTimeout, kMaxConnectTimeout, kDefaultConnectTimeout);
  EndOperation();
  trace.Outcome(TraceText(ConnectTimeout, " s"));
  return static_cast<short>(ConnectTimeout);
}

short CQuilletCtrl::SetResponseTimeout(short Timeout) {
  MethodTrace trace(traceNumber_, "SetResponseTimeout", Timeout);
  if (Busy) return static_cast<short>(ResponseTimeout);
  BeginOperation();
  ResponseTimeout =
      Clamp(Timeout, kMinResponseTimeout, kMaxResponseTimeout, kDefaultResponseTimeout);
  EndOperation();
  trace.Outcome(TraceText(ResponseTimeout, " s"));
  return static_cast<short>(ResponseTimeout);
}

// ---- events ----

void CQuilletCtrl::FireEventResponse(const std::string& RStream) {
  ScopedVariant arg(RStream);
  FireEvent(1, arg.get(), 1);
}

void CQuilletCtrl::FirePendingResponse() {
  // This runs from a window message, not inside a method call that holds the control: a host
  // that lets the control go from its handler must not leave us clearing freed flags.
  Microsoft::WRL::ComPtr<IUnknown> keepAlive(ControllingUnknown());
  TraceControlScope scope(traceNumber_);
  if (TraceOn()) {
    QUILLET_TRACE("EventResponse fired: ", ResponseCodeForTrace(PendingResponse), ", ",
                  GetTickCount() - threadedCallStart_, " ms after the call");
    TraceDocument("response to the POS", PendingResponse);
  }
  FireEventResponse(PendingResponse);
  // The host has it now; a response of a card that is no debit card holds the whole track.
  WipeText(PendingResponse);
  // Only now may the host start its next request; a call from inside its handler was refused.
  Busy = false;
  CancelRequested = false;
}

// ---- drawing and persistence ----

void CQuilletCtrl::OnDraw(HDC dc, const RECT& bounds, const RECT&) {
  ScopedGdiObject brush(CreateSolidBrush(TranslateColor(AmbientBackColor())));
  FillRect(dc, &bounds, static_cast<HBRUSH>(brush.get()));
  // The icon keeps its place on the device whatever the bounds' origin.
  HICON icon = LoadIconW(ModuleInstance(), MAKEINTRESOURCEW(IDI_QUILLET));
  if (icon) DrawIcon(dc, 30, 5, icon);
}

void CQuilletCtrl::DoPropExchange(PropExchange* px) {
  if (!ExchangeVersion(px, kVersion)) return;
  COleControl::DoPropExchange(px);
}

void CQuilletCtrl::OnResetState() { COleControl::OnResetState(); }

}  // namespace quillet
