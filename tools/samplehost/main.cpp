// QuilletSampleHost.exe: a small POS window that hosts the control, and its scripted mode.
//
//   QuilletSampleHost                the window: servers, a request, Send, Cancel, the response
//   QuilletSampleHost STEP ...       runs each step in the window in order, prints what came back
//       [--request FILE] [--password TEXT] [--event-timeout SECONDS] [--screenshot FILE.bmp]
//
// A STEP is one call of the control:
//   --servers HOSTLIST    ServerIPConfig: the server list from a ";"-separated host list
//   --ping PORT           PingStoredServerList: how many servers of the list take a connection
//   --run MODE[:TRACE]    ProcessTransaction of the request, MODE being its ProcessControl: 0
//                         synchronous with the processing dialog, 1 synchronous, 2 threaded (the
//                         response comes as EventResponse)
//   --canadian MODE[:TRACE]  ProcessCanadianTransaction of the Canadian request (a debit sale
//                         with the PIN pad), MODE as for --run; its receipt lines are printed
//       [--canadian-request FILE]
// The request files shipped in samples/requests are one of each kind: purchase.xml and
// refund.xml for --request; canadian-sale.xml, canadian-return.xml, canadian-pad-reset.xml and
// canadian-key-change.xml for --canadian-request (set their IpPort and ComPort first).
//
// A transaction is approved only when VornReturnCode is 000000 AND CmdStatus is Approved (a PIN
// pad reset or a key change: Success); a server that declines answers 000000 too. A step that
// is not approved is said to be declined, an error of the control, or of unknown outcome (no
// answer after the request went out: check with the server before sending it again).
// The scripted mode exits 0 when every step succeeded (a transaction approved; a server tool
// 000000, and for a ping at least one server active), 1 when one did not or an event never
// came, and 2 when the control cannot be created or the arguments are wrong.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/samplehost/sample_host.h"

namespace {

using samplehost::FieldOf;
using samplehost::QuilletHost;

constexpr char kWindowClass[] = "QuilletSampleHost";
constexpr char kTitle[] = "Quillet sample POS host";
constexpr char kSamplePurchase[] =
    "<TStream>\r\n"
    "  <Transaction>\r\n"
    "    <MerchantID>700000</MerchantID>\r\n"
    "    <TranType>Purchase</TranType>\r\n"
    "    <Amount>12.50</Amount>\r\n"
    "    <InvoiceNo>10001</InvoiceNo>\r\n"
    "  </Transaction>\r\n"
    "</TStream>\r\n";

// A Canadian debit sale of 12.50 with the tip typed on the pad, for the pad on COM5.
constexpr char kSampleCanadianPurchase[] =
    "<TStream>\r\n"
    "  <Transaction>\r\n"
    "    <ComPort>5</ComPort>\r\n"
    "    <MerchantID>70123456</MerchantID>\r\n"
    "    <TranCode>Sale</TranCode>\r\n"
    "    <TranType>Debit</TranType>\r\n"
    "    <Amount>\r\n"
    "      <Purchase>12.50</Purchase>\r\n"
    "      <Gratuity>Prompt</Gratuity>\r\n"
    "    </Amount>\r\n"
    "    <SequenceNo>0010010010</SequenceNo>\r\n"
    "  </Transaction>\r\n"
    "</TStream>\r\n";

enum ControlId {
  kRequest = 101, kMode, kPassword, kTrace, kSend, kCancel, kResponse, kStatus,
  kServers, kConfigure, kPort, kPing,
};
constexpr UINT kRunNextStep = WM_APP + 10;
constexpr UINT_PTR kEventTimer = 1;

struct Step {
  enum Kind { kServerList, kPingList, kTransaction, kCanadian } kind;
  std::string text;  // the host list, the port, or the trace text
  short mode = 1;    // ProcessControl of a transaction
};

struct Options {
  std::vector<Step> steps;  // empty: the interactive window
  std::string request = kSamplePurchase;
  std::string canadianRequest = kSampleCanadianPurchase;
  std::string password = "demo password";
  // Longer than the control's waits with their default timeouts: a 10 s connect for each of a
  // few servers, the 30 s login and the 300 s reply.
  DWORD eventTimeoutSeconds = 600;
  std::string screenshot;
};

const char* ModeText(short mode) {
  switch (mode) {
    case samplehost::kSynchronousWithDialog: return "synchronous, with the processing dialog";
    case samplehost::kThreaded: return "threaded, the response comes as EventResponse";
    default: return "synchronous, without the dialog";
  }
}

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A server tool's answer: the control's own, 000000 when it worked.
bool Succeeded(const std::string& response) {
  return FieldOf(response, "VornReturnCode") == "000000";
}

// A PIN pad reset or a key change answers Success; a sale or refund is approved or not.
const char* SuccessStatusOf(const std::string& request) {
  const std::string tranCode = FieldOf(request, "TranCode");
  return tranCode == "PadReset" || tranCode == "KeyChange" ? "Success" : "Approved";
}

// The customer receipt of a Canadian response, one line each, as a POS would print it.
std::string ReceiptText(const std::string& response) {
  std::string text;
  for (int i = 1;; ++i) {
    const std::string name = "Line" + std::to_string(i);
    if (response.find("<" + name + ">") == std::string::npos) return text;
    text += "  | " + FieldOf(response, name) + "\n";
  }
}

// A ping succeeds when at least one server is up: "N Server(s) Active." with N above 0.
bool ServersActive(const std::string& response) {
  return Succeeded(response) && std::atoi(FieldOf(response, "TextResponse").c_str()) > 0;
}

// The window and everything it runs; one per process.
class SampleHost {
 public:
  explicit SampleHost(Options options) : options_(std::move(options)) {}

  bool Create(HINSTANCE instance, int show);
  HWND window() const { return window_; }
  int exitCode() const { return exitCode_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Add(const char* type, const char* text, DWORD style, int x, int y, int w, int h, int id);
  std::string Text(int id) const;
  void SetText(int id, const std::string& text);

  void Send(bool canadian = false);
  void Configure();
  void Ping();
  // Shows a server tool's answer, and in the scripted mode prints and counts it.
  void ToolAnswered(const std::string& response, DWORD took, bool success);
  void OnEvent(const std::string& response);
  // Counts a step's final answer as a success or not; prints a Canadian answer's receipt.
  void CountAnswer(const std::string& response);
  void RunNextStep();
  void FinishScript();
  void SaveScreenshot();

  Options options_;
  QuilletHost host_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  DWORD sentAt_ = 0;
  bool waitingForEvent_ = false;
  bool canadianSent_ = false;  // the step waiting for its answer is a Canadian one
  size_t nextStep_ = 0;
  int succeeded_ = 0;
  int exitCode_ = 0;
};

HWND SampleHost::Add(const char* type, const char* text, DWORD style, int x, int y, int w, int h,
                     int id) {
  HWND child = CreateWindowExA(0, type, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  return child;
}

std::string SampleHost::Text(int id) const {
  HWND child = GetDlgItem(window_, id);
  std::string text(static_cast<size_t>(GetWindowTextLengthA(child)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(child, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SampleHost::SetText(int id, const std::string& text) {
  // Edit controls break lines at CR LF only.
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) shown += '\r';
    shown += text[i];
  }
  SetWindowTextA(GetDlgItem(window_, id), shown.c_str());
}

bool SampleHost::Create(HINSTANCE instance, int show) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = &SampleHost::Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassA(&wc)) return false;
  window_ = CreateWindowExA(0, kWindowClass, kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                            WS_MINIMIZEBOX, 40, 40, 660, 634, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

  Add("STATIC", "Servers:", 0, 10, 14, 60, 16, 0);
  Add("EDIT", "127.0.0.1", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 70, 10, 250, 22, kServers);
  Add("BUTTON", "C&onfigure", WS_TABSTOP, 330, 8, 90, 26, kConfigure);
  Add("STATIC", "Port:", 0, 435, 14, 40, 16, 0);
  Add("EDIT", "9000", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 470, 10, 50, 22, kPort);
  Add("BUTTON", "&Ping", WS_TABSTOP, 525, 8, 110, 26, kPing);
  Add("STATIC", "Request (a TStream document):", 0, 10, 44, 300, 16, 0);
  Add("EDIT", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 10, 62,
      625, 150, kRequest);
  Add("STATIC", "ProcessControl:", 0, 10, 224, 100, 16, 0);
  HWND mode = Add("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 110, 220, 390, 120, kMode);
  for (short value : {0, 1, 2}) {
    const std::string item = std::to_string(value) + " - " + ModeText(value);
    SendMessageA(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  SendMessageA(mode, CB_SETCURSEL, 0, 0);
  Add("STATIC", "Password:", 0, 10, 254, 100, 16, 0);
  Add("EDIT", options_.password.c_str(), WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 110, 250, 160,
      22, kPassword);
  Add("STATIC", "Trace text:", 0, 290, 254, 70, 16, 0);
  Add("EDIT", "lane 1", WS_BORDER | ES_AUTOHSCROLL, 360, 250, 140, 22, kTrace);
  Add("BUTTON", "&Send", BS_DEFPUSHBUTTON | WS_TABSTOP, 525, 218, 110, 26, kSend);
  Add("BUTTON", "&Cancel request", WS_TABSTOP, 525, 248, 110, 26, kCancel);
  Add("STATIC", "Response:", 0, 10, 286, 300, 16, 0);
  Add("EDIT", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 10, 304,
      625, 260, kResponse);
  Add("STATIC", "Ready.", 0, 10, 574, 625, 16, kStatus);
  // Response documents are indented with tabs; a tab of four characters keeps them readable.
  const int tabStop = 12;  // dialog units
  for (int id : {kRequest, kResponse}) {
    SendDlgItemMessageA(window_, id, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
  }
  SetText(kRequest, options_.request);

  if (!host_.Create([this](const std::string& response) { OnEvent(response); })) {
    SetText(kStatus, host_.Error());
    Print("QuilletSampleHost: " + host_.Error() + "\n");
    exitCode_ = 2;
    if (!options_.steps.empty()) return false;
  }
  ShowWindow(window_, show);
  UpdateWindow(window_);
  if (!options_.steps.empty()) PostMessageA(window_, kRunNextStep, 0, 0);
  return true;
}

LRESULT CALLBACK SampleHost::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SampleHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  self->window_ = window;
  return self->Handle(message, wParam, lParam);
}

LRESULT SampleHost::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kSend) Send();
      if (LOWORD(wParam) == kCancel) host_.CancelRequest();
      if (LOWORD(wParam) == kConfigure) Configure();
      if (LOWORD(wParam) == kPing) Ping();
      return 0;
    case kRunNextStep:
      RunNextStep();
      return 0;
    case WM_TIMER:
      if (wParam == kEventTimer && waitingForEvent_) {
        KillTimer(window_, kEventTimer);
        waitingForEvent_ = false;
        Print("no EventResponse within " + std::to_string(options_.eventTimeoutSeconds) +
              " s\n");
        PostMessageA(window_, kRunNextStep, 0, 0);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(exitCode_);
      return 0;
  }
  return DefWindowProcA(window_, message, wParam, lParam);
}

// One ProcessTransaction with what the window shows. A synchronous call returns the response
// after the control's own message loop has kept this window painting; a threaded one returns
// 3014 at once and the response follows as an event.
void SampleHost::Send(bool canadian) {
  const short mode =
      static_cast<short>(SendMessageA(GetDlgItem(window_, kMode), CB_GETCURSEL, 0, 0));
  EnableWindow(GetDlgItem(window_, kSend), FALSE);
  SetText(kStatus, "Waiting for the control...");
  SetText(kResponse, "");
  canadianSent_ = canadian;
  sentAt_ = GetTickCount();
  const std::string response =
      canadian ? host_.ProcessCanadianTransaction(Text(kRequest), mode, Text(kPassword),
                                                  Text(kTrace))
               : host_.ProcessTransaction(Text(kRequest), mode, Text(kPassword), Text(kTrace));
  const DWORD took = GetTickCount() - sentAt_;
  EnableWindow(GetDlgItem(window_, kSend), TRUE);
  SetText(kResponse, response.empty() ? host_.Error() : response);
  const bool threadedStarted = FieldOf(response, "VornReturnCode") == "003014";
  SetText(kStatus, "Returned in " + std::to_string(took) + " ms" +
                       (threadedStarted ? "; waiting for EventResponse..." : "."));
  if (options_.steps.empty()) return;

  Print("returned in " + std::to_string(took) + " ms:\n" + response);
  if (threadedStarted) {
    waitingForEvent_ = true;
    SetTimer(window_, kEventTimer, options_.eventTimeoutSeconds * 1000, nullptr);
    return;
  }
  CountAnswer(response);
  PostMessageA(window_, kRunNextStep, 0, 0);
}

void SampleHost::CountAnswer(const std::string& response) {
  if (canadianSent_) {
    const std::string receipt = ReceiptText(response);
    if (!receipt.empty()) Print("the customer's receipt:\n" + receipt);
  }
  const samplehost::Verdict verdict = samplehost::Judge(
      response, SuccessStatusOf(Text(kRequest)));
  if (verdict == samplehost::Verdict::kApproved) {
    ++succeeded_;
    return;
  }
  // An answer that is not a document may not end its last line.
  const bool lineOpen = !response.empty() && response.back() != '\n';
  Print(std::string(lineOpen ? "\n" : "") + "QuilletSampleHost: " +
        samplehost::DescribeVerdict(verdict, response) + "\n");
}

// The server tools show no dialog here (ProcessControl 1); the window keeps painting meanwhile.
void SampleHost::Configure() {
  const DWORD start = GetTickCount();
  const std::string response = host_.ServerIPConfig(Text(kServers), 1);
  ToolAnswered(response, GetTickCount() - start, Succeeded(response));
}

void SampleHost::Ping() {
  const DWORD start = GetTickCount();
  const std::string response = host_.PingStoredServerList(Text(kPort), 1);
  ToolAnswered(response, GetTickCount() - start, ServersActive(response));
}

void SampleHost::ToolAnswered(const std::string& response, DWORD took, bool success) {
  SetText(kResponse, response.empty() ? host_.Error() : response);
  SetText(kStatus, "Answered in " + std::to_string(took) + " ms.");
  if (options_.steps.empty()) return;
  Print("answered in " + std::to_string(took) + " ms:\n" + response);
  if (success) ++succeeded_;
  PostMessageA(window_, kRunNextStep, 0, 0);
}

void SampleHost::OnEvent(const std::string& response) {
  const DWORD took = GetTickCount() - sentAt_;
  SetText(kResponse, response);
  SetText(kStatus, "EventResponse after " + std::to_string(took) + " ms.");
  if (!waitingForEvent_) return;
  waitingForEvent_ = false;
  KillTimer(window_, kEventTimer);
  Print("EventResponse after " + std::to_string(took) + " ms:\n" + response);
  CountAnswer(response);
  PostMessageA(window_, kRunNextStep, 0, 0);
}

void SampleHost::RunNextStep() {
  if (nextStep_ >= options_.steps.size()) {
    FinishScript();
    return;
  }
  const Step& step = options_.steps[nextStep_++];
  const std::string heading = "\nQuilletSampleHost: step " + std::to_string(nextStep_) + " of " +
                              std::to_string(options_.steps.size()) + ": ";
  switch (step.kind) {
    case Step::kServerList:
      SetText(kServers, step.text);
      Print(heading + "ServerIPConfig \"" + step.text + "\"\n");
      Configure();
      return;
    case Step::kPingList:
      SetText(kPort, step.text);
      Print(heading + "PingStoredServerList on port " + step.text + "\n");
      Ping();
      return;
    case Step::kTransaction:
    case Step::kCanadian: {
      const bool canadian = step.kind == Step::kCanadian;
      SendMessageA(GetDlgItem(window_, kMode), CB_SETCURSEL, static_cast<WPARAM>(step.mode), 0);
      SetText(kTrace, step.text);
      SetText(kRequest, canadian ? options_.canadianRequest : options_.request);
      Print(heading + (canadian ? "ProcessCanadianTransaction" : "ProcessTransaction") +
            ", ProcessControl " + std::to_string(step.mode) + " (" + ModeText(step.mode) +
            "), trace \"" + step.text + "\"\n");
      Send(canadian);
      return;
    }
  }
}

void SampleHost::FinishScript() {
  const int total = static_cast<int>(options_.steps.size());
  Print("\nQuilletSampleHost: " + std::to_string(succeeded_) + " of " + std::to_string(total) +
        " succeeded\n");
  exitCode_ = succeeded_ == total ? 0 : 1;
  if (!options_.screenshot.empty()) SaveScreenshot();
  DestroyWindow(window_);
}

// The window as it is on the screen, as a 24-bit BMP file.
void SampleHost::SaveScreenshot() {
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME |
                                          RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT frame;
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = GetWindowDC(window_);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFOHEADER header = {sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + rowBytes * static_cast<DWORD>(height);
  std::ofstream out(options_.screenshot, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(rowBytes * height));
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window_, screen);
  if (!out) Print("QuilletSampleHost: cannot write " + options_.screenshot + "\n");
}

int Usage(const std::string& problem) {
  Print("QuilletSampleHost: " + problem +
        "\nusage: QuilletSampleHost [--servers HOSTLIST | --ping PORT | --run MODE[:TRACE] |"
        "\n                          --canadian MODE[:TRACE]] ..."
        "\n                         [--request FILE] [--canadian-request FILE] [--password TEXT]"
        "\n                         [--event-timeout SECONDS] [--screenshot FILE.bmp]"
        "\nrequest files, one of each kind, in samples\\requests (set IpPort and ComPort first):"
        "\n  --request purchase.xml | refund.xml"
        "\n  --canadian-request canadian-sale.xml | canadian-return.xml |"
        "\n                     canadian-pad-reset.xml | canadian-key-change.xml\n");
  return 2;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  Options options;
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    const bool hasValue = i + 1 < __argc;
    if ((arg == "--run" || arg == "--canadian") && hasValue) {
      const std::string value = __argv[++i];
      const size_t colon = value.find(':');
      const std::string mode = value.substr(0, colon);
      if (mode != "0" && mode != "1" && mode != "2") return Usage("MODE is 0, 1 or 2: " + value);
      options.steps.push_back(Step{arg == "--run" ? Step::kTransaction : Step::kCanadian,
                                   colon == std::string::npos ? "" : value.substr(colon + 1),
                                   static_cast<short>(std::atoi(mode.c_str()))});
    } else if (arg == "--servers" && hasValue) {
      options.steps.push_back(Step{Step::kServerList, __argv[++i]});
    } else if (arg == "--ping" && hasValue) {
      options.steps.push_back(Step{Step::kPingList, __argv[++i]});
    } else if (arg == "--request" && hasValue) {
      if (!ReadFile(__argv[++i], options.request)) return Usage("cannot read " +
                                                                std::string(__argv[i]));
    } else if (arg == "--canadian-request" && hasValue) {
      if (!ReadFile(__argv[++i], options.canadianRequest)) {
        return Usage("cannot read " + std::string(__argv[i]));
      }
    } else if (arg == "--password" && hasValue) {
      options.password = __argv[++i];
    } else if (arg == "--event-timeout" && hasValue) {
      options.eventTimeoutSeconds = static_cast<DWORD>(std::strtoul(__argv[++i], nullptr, 10));
    } else if (arg == "--screenshot" && hasValue) {
      options.screenshot = __argv[++i];
    } else {
      return Usage("unknown or incomplete option " + arg);
    }
  }

  // The control is apartment-threaded: this thread's apartment and message loop are its home.
  if (FAILED(OleInitialize(nullptr))) return 2;
  int code = 2;
  {
    SampleHost app(std::move(options));
    if (app.Create(instance, show)) {
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Tab moves between the fields, as in a dialog.
        if (IsDialogMessageA(app.window(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    code = app.exitCode();
  }
  OleUninitialize();
  return code;
}
