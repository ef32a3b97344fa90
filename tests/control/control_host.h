// A test's POS host of the control: its message loop, its timer, and the control held through
// IUnknown and IDispatch with a connection-point sink that records every EventResponse.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "control/quillet_ctrl.h"
#include "framework/com_object.h"

namespace quillet::testing {

// A purchase for the server on 127.0.0.1 at port, with inner placed after its amount.
std::string TransactionRequest(unsigned short port, const std::string& inner = "");

// A control that notes, on its own thread, when it goes away.
class WatchedCtrl : public CQuilletCtrl {
 public:
  explicit WatchedCtrl(DWORD* deletedOnThread) : deletedOnThread_(deletedOnThread) {
    *deletedOnThread_ = 0;
  }
  ~WatchedCtrl() override { *deletedOnThread_ = GetCurrentThreadId(); }

 private:
  DWORD* deletedOnThread_;
};

// Every message of the thread dispatched until done() holds or limit ms have passed.
bool PumpUntil(const std::function<bool()>& done, DWORD limit = 15000);

// A host's timer (a POS clock, say): runs tick every period ms on this thread's message loop,
// which during a synchronous request is the control's. One at a time.
class HostTimer {
 public:
  HostTimer(UINT period, std::function<void()> tick);
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;
  ~HostTimer();

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  static inline std::function<void()> current_;
  UINT_PTR id_ = 0;
};

// Records every EventResponse and runs the test's handler inside it.
class EventSink : public ComObject<IDispatch> {
 public:
  std::vector<std::string> events;
  std::function<void(const std::string&)> onEvent;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                      EXCEPINFO*, UINT*) override;
};

// Holds the control only through its IUnknown and IDispatch, as a container does, and hears its
// event through a connection-point sink.
class Host {
 public:
  explicit Host(CQuilletCtrl* control = new CQuilletCtrl());
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() { Release(); }

  std::string ProcessTransaction(const std::string& request, short mode,
                                 const std::string& trace, const std::string& password = "pw");
  std::string ProcessCanadianTransaction(const std::string& request, short mode,
                                         const std::string& trace,
                                         const std::string& password = "pw");
  void CancelRequest();
  // The host lets the control go; its sink stays alive (and advised) as far as the host knows.
  void Release();

  CQuilletCtrl* ctrl;  // for the seams and the flags; null once released
  Microsoft::WRL::ComPtr<IUnknown> unknown;
  Microsoft::WRL::ComPtr<IDispatch> dispatch;
  Microsoft::WRL::ComPtr<IConnectionPoint> point;
  Microsoft::WRL::ComPtr<EventSink> sink;
  DWORD cookie = 0;

 private:
  std::string CallWithRequest(DISPID method, const std::string& request, short mode,
                              const std::string& password, const std::string& trace);
};

}  // namespace quillet::testing
