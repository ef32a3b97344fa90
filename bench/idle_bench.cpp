// B2 idle cost: a threaded and a synchronous request waiting together for a server that logs them
// in and then says nothing, for the whole response timeout (60 s). The driver reads the CPU time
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
    PayServer server;
    if (!server.Start(kBenchPassphrase, silent)) return 1;
    const std::string request =
        "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
        std::to_string(server.Port()) + "</IpPort><Amount>1.00</Amount></Transaction></TStream>";

    DispatchHost threaded;
    DispatchHost synchronous;
    threaded.SetResponseTimeout(60);
    synchronous.SetResponseTimeout(60);
    EventSink sink;
    threaded.Advise(&sink);

    std::printf("idle start\n");
    std::fflush(stdout);
    const double start = NowMs();
    const std::string started = threaded.ProcessTransaction(request, 2, "pw", "threaded");
    const std::string answered = synchronous.ProcessTransaction(request, 1, "pw", "synchronous");
    // The threaded request began first and ends first; its event may still be queued.
    const double until = NowMs() + 5000;
    while (sink.response.empty() && NowMs() < until) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(10);
    }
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
