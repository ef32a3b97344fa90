// B6 threaded against synchronous, and B7 how soon a threaded request hears a cancel; both through
// the control's COM surface as a host calls it (IDispatch, EventResponse heard on a
// connection-point sink), against the simulated server.
//
//   bench_threaded threaded ROUNDS   a synchronous ProcessTransaction and a threaded one, from the
//                                    call to its EventResponse, interleaved, ROUNDS of each
//   bench_threaded cancel ROUNDS     a threaded request whose server holds the reply until it is
//                                    aborted: from CancelRequest to EventResponse, ROUNDS times
//                                    well into the reply wait and ROUNDS times just after the
//                                    request went out, interleaved
//
// B7's figure is that time as a multiple of one pass of the worker's wait (the longest it sleeps
// without looking at the cancel, kCancelPollMilliseconds): at most one means the cancel was acted
// on within the pass it came in, whatever moment of the pass that was.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/wait_pump.h"
#include "security/passphrase_setting.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"

namespace quillet::bench {
namespace {

constexpr char kPassword[] = "bench password";
constexpr char kTrace[] = "bench";
// Longer than any wait here should take; a request that is not answered by then has failed.
constexpr double kEventLimitMs = 10000;
constexpr char kCancelledDocument[] =
    "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode><CmdStatus>Cancelled"
    "</CmdStatus><TextResponse>Aborted</TextResponse></CmdResponse></RStream>";

std::string Purchase(unsigned short port) {
  return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(port) +
         "</IpPort><MerchantID>700000</MerchantID><TranType>Purchase</TranType>"
         "<Amount>12.50</Amount><InvoiceNo>10001</InvoiceNo></Transaction></TStream>";
}

// A threaded request started and answered through the sink: its response, or empty.
std::string Threaded(DispatchHost& control, EventSink& sink, const std::string& request) {
  sink.Reset();
  const std::string started = control.ProcessTransaction(request, 2, kPassword, kTrace);
  if (FieldOf(started, "VornReturnCode") != "003014") return std::string();
  if (!PumpUntil([&] { return sink.count > 0; }, kEventLimitMs)) return std::string();
  return sink.response;
}

int ThreadedAgainstSynchronous(DispatchHost& control, EventSink& sink, unsigned short port,
                               int rounds) {
  const std::string request = Purchase(port);
  std::vector<double> synchronousMs, threadedMs;
  int failures = 0;
  for (int round = -10; round < rounds; ++round) {  // ten rounds of warm-up
    // Each goes first in turn, so neither always finds the machine in the other's wake.
    for (int turn = 0; turn < 2; ++turn) {
      const bool threaded = (round + 10 + turn) % 2 == 1;
      const double start = NowMs();
      std::string response;
      if (threaded) {
        response = Threaded(control, sink, request);
      } else {
        response = control.ProcessTransaction(request, 1, kPassword, kTrace);
      }
      // The threaded request's time ends where the host hears its answer.
      const double took = (threaded ? sink.arrivedMs : NowMs()) - start;
      if (FieldOf(response, "VornReturnCode") != "000000") {
        ++failures;
      } else if (round >= 0) {
        (threaded ? threadedMs : synchronousMs).push_back(took);
      }
    }
  }
  const Spread s = SpreadOf(synchronousMs);
  const Spread t = SpreadOf(threadedMs);
  JsonLine("B6")
      .Add("rounds", rounds)
      .Add("synchronous_median_ms", s.median)
      .Add("synchronous_p95_ms", s.p95)
      .Add("threaded_median_ms", t.median)
      .Add("threaded_p95_ms", t.p95)
      .Add("ratio_median", t.median / s.median)
      .Add("ratio_p95", t.p95 / s.p95)
      .Add("failures", failures)
      .Print();
  return failures == 0 ? 0 : 1;
}

// How long after the server has the request a cancel comes: well into the reply wait (the
// figure), or as soon as the request is out (beside it, what a cancel costs while the worker is
// still on its way into the wait).
constexpr DWORD kSettledMs = 50;
constexpr DWORD kEarlyMs = 2;

int CancelToEvent(DispatchHost& control, EventSink& sink, PayServer& server, int rounds) {
  const std::string request = Purchase(server.Port());
  std::vector<double> settledMs, earlyMs;
  int failures = 0;
  for (int round = -6; round < 2 * rounds; ++round) {  // six rounds of warm-up
    const bool early = round % 2 != 0;
    sink.Reset();
    const int before = server.RequestsReceived();
    const std::string started = control.ProcessTransaction(request, 2, kPassword, kTrace);
    // Once the server has the request the worker waits for the reply, which the server holds
    // until the cancel's abort comes. The cancel lands at a different moment of the wait's pass
    // each round, as a host's would.
    const bool waiting =
        FieldOf(started, "VornReturnCode") == "003014" &&
        PumpUntil([&] { return server.RequestsReceived() > before; }, kEventLimitMs, 1);
    const DWORD phase = static_cast<DWORD>(round + 6) / 2 * 7 % kCancelPollMilliseconds;
    PumpUntil([] { return false; }, (early ? kEarlyMs : kSettledMs) + phase);
    const double start = NowMs();
    control.CancelRequest();
    const bool answered = PumpUntil([&] { return sink.count > 0; }, kEventLimitMs);
    if (!waiting || !answered || FieldOf(sink.response, "CmdStatus") != "Cancelled") {
      ++failures;
    } else if (round >= 0) {
      (early ? earlyMs : settledMs).push_back(sink.arrivedMs - start);
    }
  }
  const Spread c = SpreadOf(settledMs);
  const Spread e = SpreadOf(earlyMs);
  const double pass = kCancelPollMilliseconds;
  double longest = 0;
  for (double ms : settledMs) longest = ms > longest ? ms : longest;
  JsonLine("B7")
      .Add("rounds", rounds)
      .Add("pass_ms", pass)
      .Add("settled_ms", kSettledMs)
      .Add("cancel_median_ms", c.median)
      .Add("cancel_p95_ms", c.p95)
      .Add("cancel_max_ms", longest)
      .Add("passes_median", c.median / pass)
      .Add("passes_p95", c.p95 / pass)
      .Add("early_cancel_median_ms", e.median)
      .Add("early_cancel_p95_ms", e.p95)
      .Add("early_passes_median", e.median / pass)
      .Add("failures", failures)
      .Print();
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
  using namespace quillet;
  using namespace quillet::bench;
  const std::string mode = argc == 3 ? argv[1] : "";
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
  if ((mode != "threaded" && mode != "cancel") || rounds < 1) {
    std::fprintf(stderr, "usage: bench_threaded threaded ROUNDS | cancel ROUNDS\n");
    return 2;
  }
  OleInitialize(nullptr);
  int code = 1;
  {
    testing::SavedPassphraseSetting saved;
    StoreSharedPassphrase(kBenchPassphrase);
    PayServerScript script;
    script.keepRecords = false;  // the server's memory is not the control's
    if (mode == "cancel") {
      script.replyAfterAborts = 1;
      script.replyDocument = kCancelledDocument;
    }
    PayServer server;
    if (!server.Start(kBenchPassphrase, script)) {
      std::fprintf(stderr, "bench_threaded: %s\n", server.GetErrorText().c_str());
      return 1;
    }
    EventSink sink;
    DispatchHost control;
    if (control.ok() && control.Advise(&sink)) {
      code = mode == "threaded" ? ThreadedAgainstSynchronous(control, sink, server.Port(), rounds)
                                : CancelToEvent(control, sink, server, rounds);
    }
  }
  OleUninitialize();
  return code;
}
