// CQuilletCtrl: the payment-client control a host sees, its shared state and its nine methods.
#include "control/quillet_ctrl.h"

#include "control/quillet_app.h"
#include "control/quillet_guids.h"
#include "control/quillet_resource_ids.h"
#include "exchange/cmd_response_record.h"
#include "framework/module_instance.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"

namespace quillet {
namespace {

BSTR ToBstr(const std::string& text) { return ScopedBstr(text).release(); }

// The answer of an operation whose work is not in this build of the control: the record as
// it was made, code 999999 with the caller's trace text.
std::string UntouchedResponse(const std::string& traceText) {
  return CmdResponseRecord(traceText).BuildResponse();
}

short Clamp(int value, int low, int high, int fallback) {
  return static_cast<short>(value >= low && value <= high ? value : fallback);
}

}  // namespace

CQuilletCtrl::CQuilletCtrl(IUnknown* outer)
    : COleControl(outer, kQuilletClsid, QuilletTypeLibrary(), kQuilletMiscStatus) {
  InitializeIIDs(&kDQuilletIid, &kDQuilletEventsIid);
}

CQuilletCtrl::~CQuilletCtrl() = default;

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
  CmdResponseRecord record(traceText);
  record.SetReturnCode(kRcInProcess, std::string());
  return ToBstr(record.BuildResponse());
}

// ---- transactions ----

BSTR CQuilletCtrl::ProcessTransaction(const std::string& XMLCommand,
                                      [[maybe_unused]] short ProcessControl,
                                      const std::string& ClientServerPassword,
                                      const std::string& UserTraceData) {
  if (Busy) return InProcessResponse(UserTraceData);
  BeginOperation();
  CanadianThreaded = false;
  this->UserTraceData = UserTraceData;
  RequestInspector.Reset();
  RequestInspector.xmlCommand = XMLCommand;
  RequestInspector.clientServerPassword = ClientServerPassword;

  // The exchange with the payment server takes over here: synchronously (ProcessControl 0
  // with the processing dialog, other values without), or on a worker thread for 2. Until it
  // does, the request ends with the untouched record.
  const std::string result = UntouchedResponse(this->UserTraceData);

  EndOperation();
  return ToBstr(result);
}

BSTR CQuilletCtrl::ProcessCanadianTransaction(const std::string& XMLCommand,
                                              [[maybe_unused]] short ProcessControl,
                                              const std::string& ClientServerPassword,
                                              const std::string& UserTraceData) {
  if (Busy) return InProcessResponse(UserTraceData);
  BeginOperation();
  CanadianThreaded = false;
  this->UserTraceData = UserTraceData;
  RequestInspector.Reset();
  RequestInspector.xmlCommand = XMLCommand;
  RequestInspector.clientServerPassword = ClientServerPassword;

  // The Canadian debit flow (request checks, PIN pad, exchange, receipt) takes over here.
  // Until it does, the request ends with the untouched record.
  const std::string result = UntouchedResponse(this->UserTraceData);

  EndOperation();
  return ToBstr(result);
}

// ---- server tools ----

template <typename Work>
BSTR CQuilletCtrl::RunServerTool(Work work) {
  if (Busy) return InProcessResponse(std::string());
  BeginServerTool();
  const std::string result = work();
  EndOperation();
  return ToBstr(result);
}

BSTR CQuilletCtrl::ServerIPConfig([[maybe_unused]] const std::string& HostList,
                                  [[maybe_unused]] short ProcessControl) {
  // Resolving HostList into ServerList (on a lookup thread) takes over here.
  return RunServerTool([&] { return UntouchedResponse(UserTraceData); });
}

BSTR CQuilletCtrl::PingStoredServerList([[maybe_unused]] const std::string& IpPort,
                                        [[maybe_unused]] short ProcessControl) {
  // Trying every server of ServerList on IpPort takes over here.
  return RunServerTool([&] { return UntouchedResponse(UserTraceData); });
}

BSTR CQuilletCtrl::GetIPAddressFromHostName([[maybe_unused]] const std::string& HostName,
                                            [[maybe_unused]] short ProcessControl) {
  // Resolving HostName (on a lookup thread) takes over here.
  return RunServerTool([&] { return UntouchedResponse(UserTraceData); });
}

BSTR CQuilletCtrl::PingServer([[maybe_unused]] const std::string& IpAddress,
                              [[maybe_unused]] const std::string& IpPort,
                              [[maybe_unused]] short ProcessControl) {
  // Trying one connection to IpAddress:IpPort takes over here.
  return RunServerTool([&] { return UntouchedResponse(UserTraceData); });
}

// ---- cancel and timeouts ----

void CQuilletCtrl::CancelRequest() {
  // Only a running operation can be cancelled; an idle control stays as it is, so a later
  // request does not start out cancelled.
  if (Busy) CancelRequested = true;
}

short CQuilletCtrl::SetConnectTimeout(short Timeout) {
  if (Busy) return static_cast<short>(ConnectTimeout);
  BeginOperation();
  ConnectTimeout = Clamp(Timeout, kMinConnectTimeout, kMaxConnectTimeout, kDefaultConnectTimeout);
  EndOperation();
  return static_cast<short>(ConnectTimeout);
}

short CQuilletCtrl::SetResponseTimeout(short Timeout) {
  if (Busy) return static_cast<short>(ResponseTimeout);
  BeginOperation();
  ResponseTimeout =
      Clamp(Timeout, kMinResponseTimeout, kMaxResponseTimeout, kDefaultResponseTimeout);
  EndOperation();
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
  FireEventResponse(PendingResponse);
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
