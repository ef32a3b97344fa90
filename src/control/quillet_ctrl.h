// CQuilletCtrl: the payment-client control a host sees, its shared state and its nine methods.
#pragma once

#include <windows.h>

#include <string>

#include <objbase.h>

#include <memory>

#include "core/process_control.h"
#include "core/sequence_counter.h"
#include "core/server_address.h"
#include "debit/canadian_flow.h"
#include "exchange/exchange_driver.h"
#include "exchange/server_tools.h"
#include "framework/ole_control.h"
#include "framework/wait_pump.h"
#include "framework/win_thread.h"
#include "xml/request_inspector.h"

namespace quillet {

class MethodTrace;
class NotifyWindow;
class RequestWorker;
struct ResultHandoff;

// The control object. Every method runs on the thread that created the control and answers
// with a response document (a BSTR the caller frees), never with an automation error for a
// failed operation. One operation runs at a time: while Busy is set every method but
// CancelRequest and the two timeout setters refuses with code 3002; those leave the running
// request alone. The fields are the state every part of the control shares, in this order.
class CQuilletCtrl : public COleControl {
 public:
  explicit CQuilletCtrl(IUnknown* outer = nullptr);
  ~CQuilletCtrl() override;

  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    return CreateObject<CQuilletCtrl>(outer, riid, out);
  }

  // Dispatch methods, DISPIDs 1 to 9 of _DQuillet. String arguments arrive as 8-bit text.
  BSTR ProcessTransaction(const std::string& XMLCommand, short ProcessControl,
                          const std::string& ClientServerPassword,
                          const std::string& userTraceData);
  BSTR ServerIPConfig(const std::string& HostList, short ProcessControl);
  BSTR PingStoredServerList(const std::string& IpPort, short ProcessControl);
  void CancelRequest();
  BSTR GetIPAddressFromHostName(const std::string& HostName, short ProcessControl);
  BSTR PingServer(const std::string& IpAddress, const std::string& IpPort, short ProcessControl);
  short SetConnectTimeout(short Timeout);
  short SetResponseTimeout(short Timeout);
  BSTR ProcessCanadianTransaction(const std::string& XMLCommand, short ProcessControl,
                                  const std::string& ClientServerPassword,
                                  const std::string& userTraceData);

  // The worker's hand-over of its one response (on the worker thread): PendingResponse becomes
  // the response with the stored trace text added, and the request's NotifyWindow is asked to
  // fire it on the control's thread. The worker stays until the result has been taken, posting
  // again to a window that stood in for one destroyed meanwhile; only when no window of the
  // control's thread is left (its thread has ended) does it end the busy period itself.
  void PostResult(std::string response);
  // The same for a response in an automation string, which it frees.
  void PostBstrResult(BSTR response);
  // Fires EventResponse with PendingResponse, then ends the busy period. Control's thread only.
  void FirePendingResponse();
  // What the NotifyWindow runs for a posted result: FirePendingResponse, then the worker's hold
  // on the control is given back (the control may be gone when it returns).
  void DeliverPendingResponse();
  // Fires EventResponse (DISPID 1 of _DQuilletEvents) with a response document.
  void FireEventResponse(const std::string& RStream);

  // Seams for the tests of the threaded paths and of the exchange's time limits; the product
  // never changes them.
  struct Seams {
    CWinThread* (*beginThread)(ThreadProcedure, void*, int, UINT, DWORD,
                               SECURITY_ATTRIBUTES*) = &BeginThread;
    HRESULT(WINAPI* coInitialize)(LPVOID) = &::CoInitialize;
    bool notifyWindowFails = false;
    ExchangeLimits exchangeLimits;
    ClientSocket::StartupFunction winsockStartup = &::WSAStartup;
    ResolveFunction resolveHost = &ClientSocket::ResolveHostAddress;
    CanadianSeams canadian;
  } seams;

  // Version stamp of the persisted control: minor in the low word, major in the high word.
  static constexpr DWORD kVersion = MAKELONG(0, 3);

  int ConnectTimeout = kDefaultConnectTimeout;    // seconds
  int ResponseTimeout = kDefaultResponseTimeout;  // seconds
  quillet::RequestInspector RequestInspector;
  std::string UserTraceData;
  quillet::ServerList ServerList;
  SequenceCounter CanadianSequence;
  std::string PendingResponse;
  HWND NotifyWindowHandle = nullptr;  // the newest NotifyWindow, or the one standing in for it
  // What a threaded request's worker reads, and how it is handed over without a lock:
  // RequestInspector, ServerList, the timeouts, UserTraceData and seams are written before the
  // worker's thread is created, and nothing else writes them while it runs (the busy rule); the
  // worker writes ServerList (a reorder) and PendingResponse, which the control's thread reads
  // only after the posted message says the worker is done with them. The window to post to is
  // the request's ResultHandoff's, an atomic the control's thread changes for a stand-in.
  // The flags below are atomic, read and written by both threads; the waits take
  // CancelRequested by reference.
  SharedFlag Busy{false};
  CancelFlag CancelRequested{false};
  SharedFlag CanadianThreaded{false};

  static constexpr int kDefaultConnectTimeout = 10;
  static constexpr int kMinConnectTimeout = 5;
  static constexpr int kMaxConnectTimeout = 60;
  static constexpr int kDefaultResponseTimeout = 300;
  static constexpr int kMinResponseTimeout = 60;
  static constexpr int kMaxResponseTimeout = 3900;

 protected:
  const DispatchEntry* GetDispatchTable(size_t* count) const override;
  // A host that lets the control go during a threaded request will hear no more of it: the base
  // drops the sinks, and the running exchange is cancelled (an abort reaches the server).
  void OnReleasedByHost() override;
  std::vector<CLSID> GetPropertyPageIds() const override;
  void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;
  void DoPropExchange(PropExchange* px) override;
  void OnResetState() override;

 private:
  // Starts the busy period of a method that passed the busy test.
  void BeginOperation();
  // Ends it: both flags clear.
  void EndOperation();
  // The answer of a method refused while busy: code 3002 with the given trace text.
  static BSTR InProcessResponse(const std::string& traceText);
  // The busy period of a server tool, which also empties the stored trace text.
  void BeginServerTool();
  // The frame every server tool shares: the busy test (3002 with empty trace text), the busy
  // period around work(), and the response document work() returns as a new BSTR.
  template <typename Work>
  BSTR RunServerTool(MethodTrace& trace, Work work);
  // Runs a lookup on its own thread while this thread waits pumping messages, with the dialog
  // when the job asks for it; the job's result is the answer. False (and 3018 in the result)
  // when the thread could not be started.
  bool RunLookup(LookupJob& job, bool single);
  // ServerIPConfig (single false) and GetIPAddressFromHostName (single true) on their frame.
  BSTR RunLookupTool(MethodTrace& trace, const std::string& input, ProcessControl processControl,
                     bool single);

  // What the exchange reads and writes of this control.
  ExchangeState MakeExchangeState();
  // This control's number in the trace, and when its threaded request was called.
  const unsigned traceNumber_;
  // The thread that created the control, which holds its caches (framework/thread_caches.h)
  // while the control lives; the hold is given back there only.
  const DWORD cachesThread_;
  DWORD threadedCallStart_ = 0;
  // The current threaded request's hand-over of its result.
  std::shared_ptr<ResultHandoff> handoff_;
  // The thread threaded requests run on, made with the control and ended as it goes; null when
  // it could not be started.
  std::shared_ptr<RequestWorker> worker_;
  // The next threaded request's NotifyWindow, made before the request (when the control is made,
  // and while each threaded request's worker runs) so that the request does not wait for it; it
  // serves one request only, like any other. Null when there is none.
  HWND nextWindow_ = nullptr;
  void PrepareNextWindow();
  // The object of nextWindow_ while its window still exists (other code may have destroyed it).
  NotifyWindow* NextNotifyWindow() const;
  void DiscardNextWindow();
  // Raised when the host has let the control go: a running exchange sends no request then.
  SharedFlag releasedByHost_{false};
  // Starts a threaded request whose worker runs procedure: the NotifyWindow, then the control's
  // RequestWorker handed the request, or where that worker cannot take it (none, still finishing
  // the last hand-over, or a thread start other than the product's in the seams) a thread of its
  // own, started suspended and then resumed. The method's answer: 3014 on success; otherwise
  // 3017, which is also fired at once, and the busy period is over.
  std::string StartThreadedRequest(ThreadProcedure procedure);
  std::string ThreadStartFailure(HWND window);
  // The worker thread of a threaded ProcessTransaction, and the work it runs.
  static UINT TransactionWorker(void* control);
  void RunTransactionWork();

  // What a Canadian debit call uses of this control; plain pumps its waits.
  CanadianContext MakeCanadianContext(WaitPump& plain);
  // The worker thread of a threaded ProcessCanadianTransaction, and the whole call it runs there,
  // PIN pad included, with a processing dialog that never becomes a window. Its one response
  // goes to PostBstrResult; the event path ends the busy period.
  static UINT CanadianWorker(void* control);
  void RunCanadianThreaded();
};

}  // namespace quillet
