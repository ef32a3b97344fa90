// The test host: message loop, timer, recording sink, and the control called through IDispatch.
#include "tests/control/control_host.h"

#include <gtest/gtest.h>

#include "control/quillet_guids.h"
#include "framework/text.h"
#include "tests/control/control_test_support.h"

namespace quillet::testing {

// inner is inserted unescaped, so it has to be complete elements; they become siblings of Amount
// inside Transaction.
std::string TransactionRequest(unsigned short port, const std::string& inner) {
  return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(port) + "</IpPort><MerchantID>700000</MerchantID><Amount>12.50</Amount>" +
         inner + "</Transaction></TStream>";
}

bool PumpUntil(const std::function<bool()>& done, DWORD limit) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms. done() is tested before the time, so a condition that already holds succeeds even with
  // a limit of 0.
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > limit) return false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Wakes on new input or after 5 ms at the latest, so a done() that another thread makes true
    // is noticed without any message arriving.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

HostTimer::HostTimer(UINT period, std::function<void()> tick) {
  // A timer procedure gets no user pointer, so the handler sits in a static; a second live
  // HostTimer would replace it.
  current_ = std::move(tick);
  // Without a window the system picks the timer's id, and KillTimer needs that returned value.
  id_ = SetTimer(nullptr, 0, period, &HostTimer::Tick);
}

HostTimer::~HostTimer() {
  KillTimer(nullptr, id_);
  // KillTimer leaves a WM_TIMER already in the queue; with the handler cleared, dispatching it
  // later does nothing.
  current_ = nullptr;
}

void CALLBACK HostTimer::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (current_) current_();
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

STDMETHODIMP EventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                               EXCEPINFO*, UINT*) {
  EXPECT_EQ(dispid, 1) << "EventResponse is the only event";
  const bool one = params && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR;
  EXPECT_TRUE(one) << "EventResponse carries one string";
  // A malformed event still adds an entry, an empty one, so events.size() counts every call.
  events.push_back(one ? BstrToAnsi(V_BSTR(&params->rgvarg[0])) : std::string());
  // The handler runs after the recording and before the control gets its return, so it sees its
  // own event in events and may call back into the control.
  if (onEvent) onEvent(events.back());
  return S_OK;
}

Host::Host(CQuilletCtrl* control) : ctrl(control) {
  unknown = Adopt(ctrl->InnerUnknown());
  EXPECT_EQ(unknown.As(&dispatch), S_OK);
  sink = Adopt(new EventSink());
  Microsoft::WRL::ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(unknown.As(&container), S_OK);
  EXPECT_EQ(container->FindConnectionPoint(kDQuilletEventsIid, &point), S_OK);
  EXPECT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
}

// Arguments go in the order request, mode, password, trace, while the public wrappers take trace
// before password.
std::string Host::CallWithRequest(DISPID method, const std::string& request, short mode,
                                  const std::string& password, const std::string& trace) {
  Args args;
  args.Bstr(ToWide(request).c_str()).I2(mode).Bstr(ToWide(password).c_str());
  args.Bstr(ToWide(trace).c_str());
  CallResult result;
  Invoke(dispatch.Get(), method, args, &result);
  EXPECT_EQ(result.hr, S_OK);
  return result.Text();
}

std::string Host::ProcessTransaction(const std::string& request, short mode,
                                     const std::string& trace, const std::string& password) {
  return CallWithRequest(1, request, mode, password, trace);
}

std::string Host::ProcessCanadianTransaction(const std::string& request, short mode,
                                             const std::string& trace,
                                             const std::string& password) {
  return CallWithRequest(9, request, mode, password, trace);
}

void Host::CancelRequest() {
  Args none;
  CallResult result;
  Invoke(dispatch.Get(), 4, none, &result);
}

// Drops the host's references without Unadvise. ctrl owns nothing and is nulled so that it cannot
// dangle; a second call, from the destructor, finds everything empty.
void Host::Release() {
  point.Reset();
  dispatch.Reset();
  unknown.Reset();
  ctrl = nullptr;
}

}  // namespace quillet::testing
