// QuilletHost: how a POS program hosts the control: by ProgID, through IDispatch, with a sink.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <wrl/client.h>

#include <functional>
#include <string>

namespace samplehost {

// The ProcessControl values a POS passes to ProcessTransaction.
enum ProcessControl : short {
  kSynchronousWithDialog = 0,  // the call returns the response; the processing dialog is shown
  kSynchronous = 1,            // the same without the dialog (any value but 0 and 2)
  kThreaded = 2,               // the call returns 3014 at once; the response comes as an event
};

// The control as a host program sees it. Create it on the thread that runs the host's message
// loop (the control is apartment-threaded), and keep that loop running: a threaded request's
// response arrives as EventResponse while the loop dispatches messages. All text is 8-bit in
// the system code page, as the control speaks it; COM's BSTRs are made and freed here.
class QuilletHost {
 public:
  // Called for each EventResponse with the response document.
  using EventHandler = std::function<void(const std::string& response)>;

  QuilletHost() = default;
  QuilletHost(const QuilletHost&) = delete;
  QuilletHost& operator=(const QuilletHost&) = delete;
  ~QuilletHost();

  // CoCreateInstance by the ProgID "QUILLET.QuilletCtrl." (the control must be registered:
  // regsvr32 QUILLET.OCX), then Advise a sink on the control's event interface. False, with the
  // reason in Error(), when either fails.
  bool Create(EventHandler onEvent);

  // The nine methods are called by name through IDispatch, the way a script host calls them.
  // Each answers a response document; an empty one means the call itself failed (see Error()).
  std::string ProcessTransaction(const std::string& request, short processControl,
                                 const std::string& password, const std::string& traceText);
  // A Canadian debit call with the PIN pad that the request's ComPort names; the same modes.
  std::string ProcessCanadianTransaction(const std::string& request, short processControl,
                                         const std::string& password,
                                         const std::string& traceText);
  // The server list: ServerIPConfig replaces it with the addresses of a ";"-separated host
  // list (names are resolved), PingStoredServerList counts the servers that take a connection on
  // port. processControl 1 shows no dialog; any other value shows the processing dialog.
  std::string ServerIPConfig(const std::string& hostList, short processControl);
  std::string PingStoredServerList(const std::string& port, short processControl);
  void CancelRequest();
  short SetConnectTimeout(short seconds);
  short SetResponseTimeout(short seconds);

  const std::string& Error() const { return error_; }

 private:
  class Sink;

  // Calls the method name with args (given in declared order); result receives its value.
  HRESULT Call(const wchar_t* name, VARIANT* args, UINT count, VARIANT* result);
  // Calls a method that answers a response document; the arguments are cleared afterwards.
  std::string CallForDocument(const wchar_t* name, VARIANT* args, UINT count);

  Microsoft::WRL::ComPtr<IDispatch> control_;
  Microsoft::WRL::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  Sink* sink_ = nullptr;
  std::string error_;
};

// The text of the first <name> element of a response document, or empty.
std::string FieldOf(const std::string& document, const std::string& name);

// What a transaction's response means for the sale.
enum class Verdict {
  kApproved,  // VornReturnCode 000000 and CmdStatus Approved
  kDeclined,  // the server answered, and not with an approval
  kError,     // the control's own code (ResponseOrigin Client): nothing was charged
  kUnknown,   // the request may have reached the server and no answer tells what became of it
};

// The text inside the document's first CmdResponse element, where the control and the server
// put the outcome; false when it has none.
bool CmdResponseOf(const std::string& document, std::string& element);

// The verdict on a response, read from its CmdResponse element only. An approval needs both
// VornReturnCode 000000 and the success status: a server that declines answers 000000 too, and
// only its CmdStatus says so. The success status is "Approved" for a payment; a PIN pad reset or
// a key change answers "Success". No answer after the request went out (003007, 003010),
// 999999 Unknown Error, an answer without CmdResponse, and a Canadian reversal not known to be
// taken (ReversalStatus other than Accepted) leave the outcome unknown.

Verdict Judge(const std::string& response, const std::string& successStatus = "Approved");

// One line that says the verdict, with the response's code and text.
std::string DescribeVerdict(Verdict verdict, const std::string& response);

}  // namespace samplehost
