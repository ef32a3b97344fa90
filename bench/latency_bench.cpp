// B1 latency and B4 steady state: synchronous ProcessTransaction against the simulated server.
//
//   bench_latency latency ROUNDS   the control, with the trace off and at its normal level, and
//                                  the two floor clients interleaved, ROUNDS of each
//   bench_latency steady COUNT     COUNT transactions in a row with one control
//   bench_latency parts ROUNDS     what the control's own steps cost, each on its own
//
// The floor client does the same work on the wire with the project's own cipher and message
// builders and blocking sockets, and nothing else: what the control costs beyond it is the
// control's own (inspection, the trace text, the setting, the waits). The pumping floor does the
// same but waits as a control whose waits pump the thread's messages must (see FloorSocket):
// what the control costs beyond that one is what its waits add to the least such a wait costs.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bench_trace.h"
#include "core/server_message.h"
#include "exchange/exchange_driver.h"
#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "security/session_cipher.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"
#include "trace/trace.h"
#include "trace/trace_settings.h"
#include "xml/request_inspector.h"
#include "xml/xml_document.h"

namespace quillet::bench {
namespace {

constexpr char kPassword[] = "bench password";
constexpr char kTrace[] = "bench";

std::string Purchase(unsigned short port) {
  return "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(port) +
         "</IpPort><MerchantID>700000</MerchantID><TranType>Purchase</TranType>"
         "<Amount>12.50</Amount><InvoiceNo>10001</InvoiceNo></Transaction></TStream>";
}

// A floor client's socket: blocking, or pumping as a control's wait must, which keeps the
// thread's windows alive while it waits: the socket's network events selected once for the
// connection, one MsgWaitForMultipleObjectsEx on them and the thread's input before each read,
// one recv for each message that has come whole, the connect's result from its network event.
class FloorSocket {
 public:
  explicit FloorSocket(bool pumping) : pumping_(pumping) {}
  FloorSocket(const FloorSocket&) = delete;
  FloorSocket& operator=(const FloorSocket&) = delete;
  ~FloorSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (event_ != nullptr) CloseHandle(event_);
  }

  bool Connect(unsigned short port) {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ == INVALID_SOCKET) return false;
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (!pumping_) {
      return connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    // An auto-reset event: the wait that wakes on it takes the signal, so nothing resets it.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event_ == nullptr || WSAEventSelect(socket_, event_, FD_CONNECT | FD_READ | FD_CLOSE) != 0) {
      return false;
    }
    if (connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitForNews()) return false;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(socket_, nullptr, &events) != 0) return false;
    // The greeting may have come with the connect's news, which then reports it no more.
    readable_ = (events.lNetworkEvents & FD_READ) != 0;
    return (events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] == 0;
  }

  bool Send(const std::string& message) {
    return send(socket_, message.data(), static_cast<int>(message.size()), 0) ==
           static_cast<int>(message.size());
  }

  // Reads until a message's ETX; the message without it, or empty when the peer went away. The
  // server sends one message at a time and waits for the answer, so nothing follows an ETX.
  std::string ReadMessage() {
    std::string message;
    char buffer[65536];
    for (;;) {
      if (pumping_ && !readable_ && !WaitForNews()) return std::string();
      readable_ = false;
      const int count = recv(socket_, buffer, sizeof buffer, 0);
      if (count == SOCKET_ERROR && pumping_ && WSAGetLastError() == WSAEWOULDBLOCK) continue;
      if (count <= 0) return std::string();
      message.append(buffer, static_cast<size_t>(count));
      const size_t etx = message.find(kEtx);
      if (etx != std::string::npos) return message.substr(0, etx);
    }
  }

 private:
  // Sleeps until the socket has news, dispatching whatever input the thread gets meanwhile.
  bool WaitForNews() {
    for (;;) {
      const DWORD woke =
          MsgWaitForMultipleObjectsEx(1, &event_, 10000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0) return true;
      if (woke != WAIT_OBJECT_0 + 1) return false;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
  }

  bool pumping_;
  SOCKET socket_ = INVALID_SOCKET;
  HANDLE event_ = nullptr;
  bool readable_ = false;
};

// One transaction the plainest way: connect, greeting, login, request, reply; with blocking
// sockets, or waiting as a pumping control must.
bool FloorTransaction(unsigned short port, const std::string& flatRequest, bool pumping = false) {
  SessionCipher cipher;
  if (!cipher.InitializeWithPassphrase(kBenchPassphrase)) return false;
  FloorSocket s(pumping);
  bool ok = s.Connect(port);
  std::string greeting = ok ? UpperCaseCopy(s.ReadMessage()) : std::string();
  std::string challenge;
  ok = ok && cipher.MakeChallenge(challenge) && cipher.ImportServerKey(greeting);
  ok = ok && s.Send(BuildLoginMessage(cipher.AnswerServerChallenge(greeting), challenge, kPassword));
  const std::string verified = ok ? UpperCaseCopy(s.ReadMessage()) : std::string();
  ok = ok && ExtractChallenge(verified) == cipher.AnswerChallenge(challenge);
  std::string body;
  cipher.EncryptToHex(body, flatRequest);
  ok = ok && s.Send(BuildRequestMessage(kTrace, body, cipher.ExportedKeyHex()));
  const std::string reply = ok ? s.ReadMessage() : std::string();
  std::string plain;
  const size_t stx = reply.find(kStx);
  return ok && stx != std::string::npos && cipher.DecryptFromHex(reply.substr(stx + 1), plain);
}

bool Approved(const std::string& response) {
  return FieldOf(response, "VornReturnCode") == "000000";
}

SIZE_T WorkingSetKb() {
  PROCESS_MEMORY_COUNTERS counters = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize / 1024;
}

// The trace's two states take turns in blocks of rounds rather than call by call: switching it
// off closes its file and the next line opens one, and a POS that runs with the trace on has its
// file open already. Within a block the control and the floor client take turns as before.
constexpr int kTraceBlockRounds = 10;

int Latency(DispatchHost& control, unsigned short port, int rounds) {
  const std::string request = Purchase(port);
  RequestInspector inspector;
  inspector.xmlCommand = request;
  if (!inspector.Inspect()) return 1;
  BenchTrace trace;
  if (!trace.Use(TraceLevel::kOff)) {
    std::fprintf(stderr, "bench_latency: the trace settings could not be written\n");
    return 1;
  }
  std::vector<double> offMs, normalMs, floorMs, pumpingMs;
  int failures = 0;
  auto callControl = [&] {
    if (!Approved(control.ProcessTransaction(request, 1, kPassword, kTrace))) ++failures;
  };
  // One round: the control, the blocking floor and the pumping floor, each going first in turn,
  // so none always finds the machine in another's wake. Kept when controlMs is given (not a
  // warm-up round).
  auto round = [&](int first, std::vector<double>* controlMs) {
    for (int turn = 0; turn < 3; ++turn) {
      const int who = (first + turn) % 3;
      const double start = NowMs();
      if (who == 0) {
        callControl();
      } else if (!FloorTransaction(port, inspector.flatRequest, who == 2)) {
        ++failures;
      }
      const double took = NowMs() - start;
      if (controlMs != nullptr) (who == 0 ? *controlMs : who == 1 ? floorMs : pumpingMs).push_back(took);
    }
  };
  for (int i = 0; i < 10; ++i) round(i % 3, nullptr);  // ten rounds of warm-up
  int tracedCalls = 0;
  for (int block = 0; block / 2 * kTraceBlockRounds < rounds; ++block) {
    const bool normal = block % 2 == 1;
    if (!trace.Use(normal ? TraceLevel::kNormal : TraceLevel::kOff)) {
      std::fprintf(stderr, "bench_latency: the trace could not be switched\n");
      return 1;
    }
    callControl();  // untimed: the first line after a switch on opens a file
    const int count = std::min(kTraceBlockRounds, rounds - block / 2 * kTraceBlockRounds);
    for (int i = 0; i < count; ++i) round((block + i) % 3, normal ? &normalMs : &offMs);
    if (normal) tracedCalls += count + 1;
  }
  // The trace at its normal level must have written, or its figure measured nothing.
  const double linesPerCall =
      tracedCalls == 0 ? 0 : static_cast<double>(trace.LinesWritten()) / tracedCalls;
  if (linesPerCall < 1) {
    std::fprintf(stderr, "bench_latency: the trace wrote %.1f lines a call\n", linesPerCall);
    ++failures;
  }
  const Spread c = SpreadOf(offMs);
  const Spread t = SpreadOf(normalMs);
  const Spread f = SpreadOf(floorMs);
  const Spread p = SpreadOf(pumpingMs);
  JsonLine("B1")
      .Add("rounds", rounds)
      .Add("control_median_ms", c.median)
      .Add("control_p95_ms", c.p95)
      .Add("floor_median_ms", f.median)
      .Add("floor_p95_ms", f.p95)
      .Add("pumping_floor_median_ms", p.median)
      .Add("pumping_floor_p95_ms", p.p95)
      .Add("ratio_median", c.median / f.median)
      .Add("ratio_p95", c.p95 / f.p95)
      .Add("pumping_ratio_median", c.median / p.median)
      .Add("pumping_ratio_p95", c.p95 / p.p95)
      .Add("trace_normal_median_ms", t.median)
      .Add("trace_normal_p95_ms", t.p95)
      .Add("trace_ratio_median", t.median / c.median)
      .Add("trace_ratio_p95", t.p95 / c.p95)
      .Add("trace_lines_per_call", linesPerCall)
      .Add("failures", failures)
      .Print();
  return failures == 0 ? 0 : 1;
}

// A pump for a thread without windows: nothing to dispatch, and no Cancel button.
struct NoPump : WaitPump {
  bool Pump() override { return false; }
  bool HasCancelButton() const override { return false; }
};

// The steps the control adds to the wire work, timed one by one: where B1's difference goes.
int Parts(unsigned short port, int rounds) {
  const std::string request = Purchase(port);
  auto median = [&](const std::function<void()>& step) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
      const double start = NowMs();
      step();
      samples.push_back(NowMs() - start);
    }
    return SpreadOf(samples).median;
  };
  // What the trace at its normal level adds: a line, and the fingerprint of the server's key
  // that the login's line names, hashed afresh (a login remembers the last key's).
  double traceLineMs = 0;
  {
    BenchTrace trace;
    if (!trace.Use(TraceLevel::kNormal)) return 1;
    traceLineMs = median([] {
      QUILLET_TRACE("server ", "127.0.0.1", ":", 4000, ": connection closed, ", 547,
                    " bytes sent, ", 927, " received");
    });
  }
  const std::vector<unsigned char> keyBlob(148, 0x5A);  // a 1024-bit PUBLICKEYBLOB's size
  const double keyHashMs = median([&] {
    std::string fingerprint;
    Sha256Hex(keyBlob.data(), keyBlob.size(), fingerprint);
  });
  JsonLine("B1-parts")
      .Add("cipher_from_setting_ms", median([] {
        SessionCipher cipher;
        cipher.Initialize();
      }))
      .Add("cipher_from_passphrase_ms", median([] {
        SessionCipher cipher;
        cipher.InitializeWithPassphrase(kBenchPassphrase);
      }))
      .Add("inspect_ms", median([&] {
        RequestInspector inspector;
        inspector.xmlCommand = request;
        inspector.Inspect();
      }))
      .Add("exchange_ms", median([&] {
        RequestInspector inspector;
        inspector.xmlCommand = request;
        ServerList servers;
        CancelFlag cancel{false};
        const std::string trace = kTrace;
        ExchangeState state{inspector, servers, cancel, trace, 10, 300};
        NoPump none;
        RunExchange(state, 1, kPassword, none, none);
      }))
      .Add("floor_ms", median([&] {
        RequestInspector inspector;
        inspector.xmlCommand = request;
        inspector.Inspect();
        FloorTransaction(port, inspector.flatRequest);
      }))
      .Add("trace_text_ms", median([&] {
        XmlDocument document;
        std::string written;
        document.Load(kDefaultReplyDocument);
        document.SetValue("CmdResponse", "UserTraceData", kTrace);
        document.GetXml(written);
      }))
      .Add("trace_line_ms", traceLineMs)
      .Add("key_fingerprint_ms", keyHashMs)
      .Print();
  return 0;
}

int Steady(DispatchHost& control, unsigned short port, int count) {
  const std::string request = Purchase(port);
  constexpr int kBlock = 1000;
  std::vector<double> blockMs;
  SIZE_T warmKb = 0;
  int failures = 0;
  double blockStart = NowMs();
  for (int i = 1; i <= count; ++i) {
    if (!Approved(control.ProcessTransaction(request, 1, kPassword, kTrace))) ++failures;
    if (i % kBlock != 0) continue;
    blockMs.push_back(NowMs() - blockStart);
    if (i == kBlock) warmKb = WorkingSetKb();
    blockStart = NowMs();
  }
  if (blockMs.size() < 2) return 1;
  const double first = kBlock * 1000.0 / blockMs.front();
  const double last = kBlock * 1000.0 / blockMs.back();
  JsonLine("B4")
      .Add("transactions", count)
      .Add("first_per_s", first)
      .Add("last_per_s", last)
      .Add("last_vs_first", last / first)
      .Add("working_set_after_warmup_kb", static_cast<double>(warmKb))
      .Add("working_set_end_kb", static_cast<double>(WorkingSetKb()))
      .Add("failures", failures)
      .Print();
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
  using namespace quillet;
  using namespace quillet::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_latency latency ROUNDS | steady COUNT | parts ROUNDS\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int count = std::atoi(argv[2]);
  OleInitialize(nullptr);
  int code = 1;
  {
    testing::SavedPassphraseSetting saved;
    StoreSharedPassphrase(kBenchPassphrase);
    PayServer server;
    PayServerScript script;
    script.keepRecords = false;  // the server's memory is not the control's
    if (!server.Start(kBenchPassphrase, script)) {
      std::fprintf(stderr, "bench_latency: %s\n", server.GetErrorText().c_str());
      return 1;
    }
    DispatchHost control;
    if (control.ok()) {
      code = mode == "steady"  ? Steady(control, server.Port(), count)
             : mode == "parts" ? Parts(server.Port(), count)
                               : Latency(control, server.Port(), count);
    }
  }
  OleUninitialize();
  return code;
}
