// QuilletHost: creating the control, calling its methods by name, hearing EventResponse.
#include "tools/samplehost/sample_host.h"

#include <oleauto.h>

#include <algorithm>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace samplehost {
namespace {

// Hosts an in-process COM control by late binding. Create turns the ProgID into an object, asks it
// which interface its events use and connects a Sink there. A request is packed into VARIANTs and
// goes through CallForDocument to Call, which looks the method up by name and invokes it; the BSTR
// answer returns as 8-bit text. Events travel the other way, from the control into Sink::Invoke
// and on to the handler. Create must have succeeded before any request, because Call goes straight
// through control_.
constexpr wchar_t kProgId[] = L"QUILLET.QuilletCtrl.";
constexpr DISPID kEventResponse = 1;

// The first conversion only measures, the second fills. Empty text returns early because
// MultiByteToWideChar treats a zero length as an error.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// SysStringLen gives 0 for a null BSTR, so null and empty both become an empty string.
std::string Narrow(BSTR text) {
  const int size = static_cast<int>(SysStringLen(text));
  if (size == 0) return std::string();
  const int length = WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// The VARIANT owns the allocated BSTR, so whoever receives it must call VariantClear;
// CallForDocument does that for the request methods.
VARIANT StringArg(const std::string& text) {
  const std::wstring wide = Wide(text);
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
  return v;
}

VARIANT ShortArg(short value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return v;
}

std::string HresultText(const char* what, HRESULT hr) {
  char text[96];
  // The fixed text takes 20 characters and the terminator one, which leaves 75 of the 96 for what.
  // The longest text passed by Create has 42.
  wsprintfA(text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

// The event sink: an IDispatch the control calls with DISPID 1 and one string for every
// EventResponse. It answers to the control's event interface, which the control names itself.
class QuilletHost::Sink final : public IDispatch {
 public:
  Sink(const IID& events, EventHandler onEvent) : events_(events), onEvent_(std::move(onEvent)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // A connection point normally queries the sink for its own event interface during Advise, so
    // events_ has to be accepted beside IDispatch.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == events_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ no longer exists after delete.
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                      EXCEPINFO*, UINT*) override {
    // The argument count is tested before rgvarg[0] is read. The type must be exactly VT_BSTR; a
    // by-reference string is turned away.
    if (dispid != kEventResponse || params == nullptr || params->cArgs != 1 ||
        V_VT(&params->rgvarg[0]) != VT_BSTR) {
      return DISP_E_MEMBERNOTFOUND;
    }
    // The handler gets its own copy of the text and runs inside the control's call, which resumes
    // only when the handler returns.
    if (onEvent_) onEvent_(Narrow(V_BSTR(&params->rgvarg[0])));
    return S_OK;
  }

 private:
  IID events_;
  EventHandler onEvent_;
  // Starts at 1 for the reference that sink_ holds and ~QuilletHost gives up.
  LONG refs_ = 1;
};

QuilletHost::~QuilletHost() {
  // Disconnecting comes first, so the control stops using the sink before the host drops its own
  // reference. A zero cookie means Advise never succeeded.
  if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
  if (sink_ != nullptr) sink_->Release();
}

bool QuilletHost::Create(EventHandler onEvent) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  if (FAILED(hr)) {
    error_ = "QUILLET.QuilletCtrl. is not registered (regsvr32 QUILLET.OCX)";
    return false;
  }
  // COM must already be initialized on this thread; Create does not do it.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&control_));
  if (FAILED(hr)) {
    error_ = HresultText("Creating the control", hr);
    return false;
  }
  // The control says which interface its events come through.
  ComPtr<IProvideClassInfo2> classInfo;
  IID events = IID_NULL;
  // The || stops at the first failure, so hr holds the code of the step that failed.
  if (FAILED(hr = control_.As(&classInfo)) ||
      FAILED(hr = classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events))) {
    error_ = HresultText("Asking the control for its event interface", hr);
    return false;
  }
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(hr = control_.As(&container)) ||
      FAILED(hr = container->FindConnectionPoint(events, &point_))) {
    error_ = HresultText("Finding the control's connection point", hr);
    return false;
  }
  // Stored before Advise, so the destructor releases the sink even when Advise fails.
  sink_ = new Sink(events, std::move(onEvent));
  if (FAILED(hr = point_->Advise(sink_, &cookie_))) {
    error_ = HresultText("Advising the event sink", hr);
    return false;
  }
  return true;
}

HRESULT QuilletHost::Call(const wchar_t* name, VARIANT* args, UINT count, VARIANT* result) {
  DISPID dispid = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
  if (FAILED(hr)) return hr;
  // DISPPARAMS takes the arguments last first.
  std::vector<VARIANT> reversed(args, args + count);
  // For ProcessTransaction, rgvarg[0] becomes traceText and rgvarg[3] request. The copies are
  // shallow: args still owns the strings, so nothing is cleared here.
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, count, 0};
  return control_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                          nullptr, nullptr);
}

std::string QuilletHost::CallForDocument(const wchar_t* name, VARIANT* args, UINT count) {
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = Call(name, args, count, &result);
  // Cleared before hr is examined, so the argument strings are freed on success and failure alike.
  for (UINT i = 0; i < count; ++i) VariantClear(&args[i]);
  std::string response;
  if (SUCCEEDED(hr) && V_VT(&result) == VT_BSTR) {
    response = Narrow(V_BSTR(&result));
  } else {
    // Narrowing character by character is enough because the method names passed in are plain
    // ASCII.
    const std::wstring wide(name);
    error_ = HresultText(std::string(wide.begin(), wide.end()).c_str(), hr);
  }
  VariantClear(&result);
  return response;
}

std::string QuilletHost::ProcessTransaction(const std::string& request, short processControl,
                                            const std::string& password,
                                            const std::string& traceText) {
  VARIANT args[] = {StringArg(request), ShortArg(processControl), StringArg(password),
                    StringArg(traceText)};
  return CallForDocument(L"ProcessTransaction", args, 4);
}

std::string QuilletHost::ProcessCanadianTransaction(const std::string& request,
                                                    short processControl,
                                                    const std::string& password,
                                                    const std::string& traceText) {
  VARIANT args[] = {StringArg(request), ShortArg(processControl), StringArg(password),
                    StringArg(traceText)};
  return CallForDocument(L"ProcessCanadianTransaction", args, 4);
}

std::string QuilletHost::ServerIPConfig(const std::string& hostList, short processControl) {
  VARIANT args[] = {StringArg(hostList), ShortArg(processControl)};
  return CallForDocument(L"ServerIPConfig", args, 2);
}

std::string QuilletHost::PingStoredServerList(const std::string& port, short processControl) {
  VARIANT args[] = {StringArg(port), ShortArg(processControl)};
  return CallForDocument(L"PingStoredServerList", args, 2);
}

void QuilletHost::CancelRequest() { Call(L"CancelRequest", nullptr, 0, nullptr); }

short QuilletHost::SetConnectTimeout(short seconds) {
  VARIANT arg = ShortArg(seconds);
  VARIANT result;
  VariantInit(&result);
  Call(L"SetConnectTimeout", &arg, 1, &result);
  // result starts as VT_EMPTY, so a call that fails without setting it yields 0. The VT_I2
  // argument owns no memory and needs no clearing.
  return V_VT(&result) == VT_I2 ? V_I2(&result) : 0;
}

short QuilletHost::SetResponseTimeout(short seconds) {
  VARIANT arg = ShortArg(seconds);
  VARIANT result;
  VariantInit(&result);
  Call(L"SetResponseTimeout", &arg, 1, &result);
  return V_VT(&result) == VT_I2 ? V_I2(&result) : 0;
}

// A plain text search, not an XML parser: the opening tag must match exactly, without attributes,
// and entities stay undecoded. A missing element and an empty one both give an empty string.
std::string FieldOf(const std::string& document, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = document.find(open);
  if (start == std::string::npos) return std::string();
  const size_t end = document.find("</" + name + ">", start);
  if (end == std::string::npos) return std::string();
  // With "<A><B>12</B></A>" and name "B", start is 3, end is 8 and open has 3 characters, so 8 - 3
  // - 3 = 2 characters are taken from position 6: "12".
  return document.substr(start + open.size(), end - start - open.size());
}

bool CmdResponseOf(const std::string& document, std::string& element) {
  size_t start = document.find("<CmdResponse");
  // <CmdResponse> or <CmdResponse attributes...>, not a longer name such as CmdResponses.
  while (start != std::string::npos) {
    const char next = start + 12 < document.size() ? document[start + 12] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') break;
    start = document.find("<CmdResponse", start + 1);
  }
  if (start == std::string::npos) return false;
  const size_t open = document.find('>', start);
  const size_t end = document.find("</CmdResponse>", start);
  if (open == std::string::npos || end == std::string::npos || end < open) return false;
  element = document.substr(open + 1, end - open - 1);
  return true;
}

Verdict Judge(const std::string& answer, const std::string& successStatus) {
  // Only the CmdResponse element counts: the same names elsewhere in an answer say nothing of
  // its outcome, and an answer without one is the server's text passed on as it came.
  std::string response;
  if (!CmdResponseOf(answer, response)) return Verdict::kUnknown;
  const std::string code = FieldOf(response, "VornReturnCode");
  if (code == "000000" && FieldOf(response, "CmdStatus") == successStatus) {
    return Verdict::kApproved;
  }
  // A reversal the server took settles the sale, whatever the code; one not known to be taken
  // leaves it open.
  const std::string reversal = FieldOf(response, "ReversalStatus");
  if (!reversal.empty() && reversal != "Accepted") return Verdict::kUnknown;
  if (reversal.empty() && (code.empty() || code == "003007" || code == "003010" || code == "999999")) {
    return Verdict::kUnknown;
  }
  return FieldOf(response, "ResponseOrigin") == "Client" ? Verdict::kError : Verdict::kDeclined;
}

std::string DescribeVerdict(Verdict verdict, const std::string& answer) {
  std::string response;
  if (!CmdResponseOf(answer, response)) {
    return "outcome unknown (no CmdResponse in the answer): check with the server before "
           "sending it again, or reverse it";
  }
  const std::string code = FieldOf(response, "VornReturnCode");
  const std::string text = FieldOf(response, "TextResponse");
  switch (verdict) {
    case Verdict::kApproved:
      return "approved: " + text;
    case Verdict::kDeclined:
      return "declined: " + FieldOf(response, "CmdStatus") + " " + code + " " + text;
    case Verdict::kError:
      return "error " + code + ": " + text;
    case Verdict::kUnknown:
      break;
  }
  const std::string reversal = FieldOf(response, "ReversalStatus");
  const std::string what = code.empty() ? std::string("no readable answer") : code + " " + text;
  return "outcome unknown (" + what + (reversal.empty() ? "" : ", reversal " + reversal) +
         "): check with the server before sending it again, or reverse it";
}

}  // namespace samplehost
