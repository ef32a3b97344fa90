// What the benchmarks share: a clock, medians and percentiles, JSON lines, the control by IDispatch.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <wrl/client.h>

#include <string>
#include <vector>

namespace quillet::bench {

// Milliseconds from the performance counter.
double NowMs();

struct Spread {
  double median = 0;
  double p95 = 0;
};
Spread SpreadOf(std::vector<double> samples);

// One result line for the driver: {"bench": name, key: value, ...}, numbers as given.
class JsonLine {
 public:
  explicit JsonLine(const std::string& bench);
  JsonLine& Add(const std::string& key, double value);
  JsonLine& Add(const std::string& key, const std::string& value);
  void Print();

 private:
  std::string text_;
};

// ProcessTransaction (DISPID 1) through dispatch, as a C++ host calls it: the response
// document, or empty when the call gave no string.
std::string CallProcessTransaction(IDispatch* dispatch, const std::string& request,
                                   short processControl, const std::string& password,
                                   const std::string& trace);

// A control made in this process as its class factory makes it, called only through IDispatch
// as a C++ host calls it. The machine's SharedPassphrase must be set.
class DispatchHost {
 public:
  DispatchHost();
  bool ok() const { return dispatch_ != nullptr; }
  std::string ProcessTransaction(const std::string& request, short processControl,
                                 const std::string& password, const std::string& trace);
  short SetResponseTimeout(short seconds);
  void CancelRequest();
  // Connects sink to EventResponse (the sink must outlive the host).
  bool Advise(IDispatch* sink);

 private:
  Microsoft::WRL::ComPtr<IDispatch> dispatch_;
};

// Hears EventResponse on a connection point: the last response, how many came since Reset and
// when the last came (NowMs). Lives on the stack of the thread that advised it.
class EventSink : public IDispatch {
 public:
  std::string response;
  int count = 0;
  double arrivedMs = 0;

  void Reset();

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override;
};

// Dispatches the thread's messages until done() holds or limit ms have passed; whether it held.
// Between looks it sleeps until more messages come, as a host's idle loop does, or, for a done()
// that another thread makes true without a message, at most pollMs.
bool PumpUntil(bool (*done)(void*), void* context, double limitMs, double pollMs);
template <typename Done>
bool PumpUntil(Done done, double limitMs, double pollMs = 0) {
  return PumpUntil([](void* c) { return (*static_cast<Done*>(c))(); }, &done, limitMs, pollMs);
}

// The text of the first <name> element, or empty.
std::string FieldOf(const std::string& document, const std::string& name);

// The machine's passphrase setting for the benchmark: stored for the run, put back after.
extern const char kBenchPassphrase[];

}  // namespace quillet::bench
