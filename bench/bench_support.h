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
  // Connects sink to EventResponse (the sink must outlive the host).
  bool Advise(IDispatch* sink);

 private:
  Microsoft::WRL::ComPtr<IDispatch> dispatch_;
};

// The text of the first <name> element, or empty.
std::string FieldOf(const std::string& document, const std::string& name);

// The machine's passphrase setting for the benchmark: stored for the run, put back after.
extern const char kBenchPassphrase[];

}  // namespace quillet::bench
