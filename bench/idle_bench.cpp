// B2 idle cost: a threaded and a synchronous request waiting together, each for a server of its
// own that logs it in and then says nothing, for the whole response timeout (60 s). The driver reads the CPU time
// this process and the prefix's wineserver used between the two lines marked "idle".
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "security/passphrase_setting.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"

int main() {
  using namespace quillet;
  using namespace quillet::bench;
  OleInitialize(nullptr);
  int code = 1;
  {
    testing::SavedPassphraseSetting saved;
    StoreSharedPassphrase(kBenchPassphrase);
    PayServerScript silent;
    silent.reply = PayServerScript::Reply::kNone;
    silent.readLimit = 120000;
    silent.pollMilliseconds = 1000;  // the server's own waking is not what is measured
    // A server for each: one serves its connections one after another, and a request left
    // waiting for its greeting would wait otherwise than the figure says.
    PayServer threadedServer;
    PayServer synchronousServer;
    if (!threadedServer.Start(kBenchPassphrase, silent) ||
        !synchronousServer.Start(kBenchPassphrase, silent)) {
      return 1;
    }
    auto request = [](const PayServer& server) {
      return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
             std::to_string(server.Port()) +
             "</IpPort><Amount>1.00</Amount></Transaction></TStream>";
    };

    DispatchHost threaded;
    DispatchHost synchronous;
    threaded.SetResponseTimeout(60);
    synchronous.SetResponseTimeout(60);
    EventSink sink;
    threaded.Advise(&sink);

    // The threaded request is logged in and waiting for its reply before the clock starts; the
    // synchronous one logs in within milliseconds of it.
    const std::string started = threaded.ProcessTransaction(request(threadedServer), 2, "pw",
                                                            "threaded");
    PumpUntil([&] { return threadedServer.RequestsReceived() > 0; }, 10000, 1);
    std::printf("idle start\n");
    std::fflush(stdout);
    const double start = NowMs();
    const std::string answered =
        synchronous.ProcessTransaction(request(synchronousServer), 1, "pw", "synchronous");
    // The threaded request began first and ends first; its event may still be queued.
    PumpUntil([&] { return sink.count > 0; }, 5000);
    const double waited = NowMs() - start;
    std::printf("idle end\n");
    std::fflush(stdout);
    Sleep(2000);  // the driver reads the CPU time before we go
    JsonLine("B2-run")
        .Add("waited_s", waited / 1000)
        .Add("synchronous_code", FieldOf(answered, "VornReturnCode"))
        .Add("threaded_code", FieldOf(sink.response, "VornReturnCode"))
        .Add("threaded_started", FieldOf(started, "VornReturnCode"))
        .Print();
    code = FieldOf(answered, "VornReturnCode") == "003010" &&
                   FieldOf(sink.response, "VornReturnCode") == "003010"
               ? 0
               : 1;
  }
  OleUninitialize();
  return code;
}
