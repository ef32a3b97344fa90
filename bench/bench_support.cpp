// The benchmarks' shared pieces.
#include "bench_support.h"

#include <algorithm>
#include <cstdio>

#include <ocidl.h>

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "framework/scoped_com.h"
#include "framework/text.h"

namespace quillet::bench {
namespace {

// Times code, drives the control through late-bound IDispatch calls and prints the figures. Calls
// go out through Invoke with arguments packed as VARIANTs, and the answer is whatever type comes
// back in the result variant. Events return the other way: Advise connects an EventSink, PumpUntil
// dispatches the thread's messages while a caller waits, and the sink's Invoke stamps the arrival
// with the same clock the callers use. SpreadOf and JsonLine then turn samples into one line of
// output.
ScopedVariant ShortVariant(short value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return ScopedVariant(v);
}

}  // namespace

const char kBenchPassphrase[] = "00112233445566778899AABBCCDDEEFF";

double NowMs() {
  // The frequency is read once, on the first call; only differences between two results mean
  // anything.
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

Spread SpreadOf(std::vector<double> samples) {
  Spread spread;
  if (samples.empty()) return spread;
  std::sort(samples.begin(), samples.end());
  // With an even count this is the upper of the two middle samples: of 10 sorted samples, index 5.
  spread.median = samples[samples.size() / 2];
  // 100 samples give index 95; 20 give index 19, the largest.
  spread.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
  return spread;
}

// The text stays without its closing brace so that Add can go on appending; Print supplies the
// brace.
JsonLine::JsonLine(const std::string& bench) : text_("{\"bench\": \"" + bench + "\"") {}

JsonLine& JsonLine::Add(const std::string& key, double value) {
  char number[64];
  std::snprintf(number, sizeof number, "%.4f", value);
  text_ += ", \"" + key + "\": " + number;
  return *this;
}

JsonLine& JsonLine::Add(const std::string& key, const std::string& value) {
  // Key and value go in verbatim, so neither may hold characters that JSON needs escaped.
  text_ += ", \"" + key + "\": \"" + value + "\"";
  return *this;
}

void JsonLine::Print() {
  std::printf("%s}\n", text_.c_str());
  std::fflush(stdout);
}

DispatchHost::DispatchHost() {
  CQuilletCtrl::CreateInstance(nullptr, IID_IDispatch,
                               reinterpret_cast<void**>(dispatch_.GetAddressOf()));
}

std::string CallProcessTransaction(IDispatch* dispatch, const std::string& request,
                                   short processControl, const std::string& password,
                                   const std::string& trace) {
  // DISPPARAMS holds the arguments last first.
  ScopedVariant args[4] = {ScopedVariant(trace), ScopedVariant(password),
                           ShortVariant(processControl), ScopedVariant(request)};
  // Invoke steps through the array as plain VARIANTs, so the wrapper may add nothing to their
  // size.
  static_assert(sizeof(ScopedVariant) == sizeof(VARIANT));
  DISPPARAMS params = {reinterpret_cast<VARIANT*>(args), nullptr, 4, 0};
  ScopedVariant result;
  dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.put(),
                   nullptr, nullptr);
  // The HRESULT is not looked at: a call counts as answered only if it left a BSTR.
  return V_VT(result.get()) == VT_BSTR ? BstrToAnsi(V_BSTR(result.get())) : std::string();
}

std::string DispatchHost::ProcessTransaction(const std::string& request, short processControl,
                                             const std::string& password,
                                             const std::string& trace) {
  return CallProcessTransaction(dispatch_.Get(), request, processControl, password, trace);
}

short DispatchHost::SetResponseTimeout(short seconds) {
  ScopedVariant arg = ShortVariant(seconds);
  DISPPARAMS params = {arg.get(), nullptr, 1, 0};
  ScopedVariant result;
  dispatch_->Invoke(8, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.put(),
                    nullptr, nullptr);
  // Zero stands for a result that was not a short.
  return V_VT(result.get()) == VT_I2 ? V_I2(result.get()) : 0;
}

void DispatchHost::CancelRequest() {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  dispatch_->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr,
                    nullptr);
}

void EventSink::Reset() {
  response.clear();
  count = 0;
  arrivedMs = 0;
}

STDMETHODIMP EventSink::QueryInterface(REFIID riid, void** out) {
  *out = riid == IID_IUnknown || riid == IID_IDispatch ? this : nullptr;
  // No AddRef is needed, since the sink's count is a constant and its lifetime is its owner's.
  return *out ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* types) {
  *types = 0;
  return S_OK;
}

STDMETHODIMP EventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                               EXCEPINFO*, UINT*) {
  // Taken before the text is converted, so the conversion does not count towards the arrival time.
  arrivedMs = NowMs();
  // Counts every event, even one whose arguments do not match and so leave response unchanged.
  ++count;
  if (dispid == 1 && params && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
    response = BstrToAnsi(V_BSTR(&params->rgvarg[0]));
  }
  return S_OK;
}

bool PumpUntil(bool (*done)(void*), void* context, double limitMs, double pollMs) {
  const double until = NowMs() + limitMs;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Checked after the queue is drained and before the deadline, so even a limit of 0 gets one
    // look.
    if (done(context)) return true;
    double sleep = until - NowMs();
    if (sleep <= 0) return false;
    if (pollMs > 0 && pollMs < sleep) sleep = pollMs;
    // MWMO_INPUTAVAILABLE also wakes for input already seen but still queued. The time is rounded
    // to whole milliseconds: 0.7 waits 1, 0.3 polls without waiting.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(sleep + 0.5), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

bool DispatchHost::Advise(IDispatch* sink) {
  Microsoft::WRL::ComPtr<IConnectionPointContainer> container;
  Microsoft::WRL::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  // Each step needs the one before it, and the first failure ends the chain.
  return SUCCEEDED(dispatch_.As(&container)) &&
         SUCCEEDED(container->FindConnectionPoint(kDQuilletEventsIid, &point)) &&
         SUCCEEDED(point->Advise(sink, &cookie));
}

std::string FieldOf(const std::string& document, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = document.find(open);
  if (start == std::string::npos) return std::string();
  const size_t end = document.find("</" + name + ">", start);
  if (end == std::string::npos) return std::string();
  // For "<A>12</A>", start is 0, the tag is 3 long and end is 5, which leaves the 2 characters
  // "12".
  return document.substr(start + open.size(), end - start - open.size());
}

}  // namespace quillet::bench
