// CQuilletCtrl: the payment-client control a host sees, its shared state and its nine methods.
#pragma once

#include <windows.h>

#include <string>

#include "control/sequence_counter.h"
#include "exchange/server_list.h"
#include "framework/ole_control.h"
#include "framework/wait_pump.h"
#include "xml/request_inspector.h"

namespace quillet {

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
                          const std::string& ClientServerPassword, const std::string& userTraceData);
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

  // Fires EventResponse with PendingResponse, then ends the busy period. Control's thread only.
  void FirePendingResponse();
  // Fires EventResponse (DISPID 1 of _DQuilletEvents) with a response document.
  void FireEventResponse(const std::string& RStream);

  // Version stamp of the persisted control: minor in the low word, major in the high word.
  static constexpr DWORD kVersion = MAKELONG(0, 3);

  int ConnectTimeout = kDefaultConnectTimeout;    // seconds
  int ResponseTimeout = kDefaultResponseTimeout;  // seconds
  quillet::RequestInspector RequestInspector;
  std::string UserTraceData;
  quillet::ServerList ServerList;
  SequenceCounter CanadianSequence;
  std::string PendingResponse;
  HWND NotifyWindowHandle = nullptr;
  // Flags that a worker thread reads while the control's thread writes them (and the other way
  // round), without a lock; the waits take CancelRequested by reference.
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
  BSTR RunServerTool(Work work);
};

}  // namespace quillet
