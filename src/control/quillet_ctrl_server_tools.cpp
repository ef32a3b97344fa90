// CQuilletCtrl's server-list tools: ServerIPConfig, GetIPAddressFromHostName and the two pings.
#include <optional>
#include <string>

#include "control/method_trace.h"
#include "control/quillet_ctrl.h"
#include "core/process_control.h"
#include "core/server_address.h"
#include "exchange/cmd_response_record.h"
#include "exchange/server_link.h"
#include "framework/scoped_com.h"
#include "ui/message_pump.h"
#include "ui/processing_dialog.h"

namespace quillet {
namespace {

std::string PortRefusal(const std::string& ipPort) {
  return CodedResponse(ReturnCode::kRequestInvalid, std::string(),
                       PortOutOfRangeText(ReadDecimal(ipPort)));
}

UINT ResolveHostListProcedure(void* job) {
  ResolveHostList(*static_cast<LookupJob*>(job));
  return 0;
}

UINT ResolveOneHostProcedure(void* job) {
  ResolveOneHost(*static_cast<LookupJob*>(job));
  return 0;
}

}  // namespace

// The busy test (3002 with empty trace text), the busy period that also empties the stored trace
// text, and the response document work() returns, as a new BSTR.
template <typename Work>
BSTR CQuilletCtrl::RunServerTool(MethodTrace& trace, Work work) {
  if (Busy) return InProcessResponse(std::string());
  BeginServerTool();
  const std::string result = work();
  EndOperation();
  trace.Answer(result);
  return ScopedBstr(result).release();
}

bool CQuilletCtrl::RunLookup(LookupJob& job, bool single) {
  ProcessingDialog dialog;
  job.dialog = nullptr;
  if (job.showDialog) {
    dialog.ShowToOperator();
    if (dialog.WindowExists()) job.dialog = &dialog;
  }
  CWinThread* thread =
      seams.beginThread(single ? &ResolveOneHostProcedure : &ResolveHostListProcedure, &job,
                        THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    job.result = CodedResponse(ReturnCode::kDnsThreadFailed);
    return false;
  }
  // Kept after the thread ends: its handle is what this thread waits on.
  thread->m_bAutoDelete = false;
  const DWORD previous = thread->ResumeThread();
  if (previous != 0 && previous != 1) {
    CWinThread::DiscardSuspended(thread);  // still suspended: it never ran
    job.result = CodedResponse(ReturnCode::kDnsThreadFailed);
    return false;
  }

  // The job lives in our caller's frame and the worker writes into it: whatever comes through
  // the message loop, this frame stays until the worker has ended. A quit message asks the
  // lookup to stop at its next name and is posted again once we are done, so the host's own loop
  // still sees it.
  std::optional<int> quit;
  const HWND dialogWindow = job.dialog != nullptr ? dialog.m_hWnd : nullptr;
  for (;;) {
    std::optional<int> quitNow;
    const int waited = WaitWithMessageLoop(1, &thread->m_hThread, dialogWindow, &quitNow);
    if (waited != -1) break;
    if (!quitNow) {
      ::WaitForSingleObject(thread->m_hThread, INFINITE);  // the wait itself failed
      break;
    }
    quit = quitNow;
    job.abandoned = true;
  }
  delete thread;
  dialog.DestroyWindow();
  if (quit) ::PostQuitMessage(*quit);
  return true;
}

BSTR CQuilletCtrl::RunLookupTool(MethodTrace& trace, const std::string& input,
                                 ProcessControl processControl, bool single) {
  return RunServerTool(trace, [&] {
    LookupJob job(ServerList, CancelRequested, processControl.ToolShowsDialog(), input);
    job.startup = seams.winsockStartup;
    job.resolve = seams.resolveHost;
    RunLookup(job, single);
    return job.result;
  });
}

BSTR CQuilletCtrl::ServerIPConfig(const std::string& HostList, short ProcessControl) {
  MethodTrace trace(traceNumber_, "ServerIPConfig", "ProcessControl ", ProcessControl, ", ",
                    HostList);
  return RunLookupTool(trace, HostList, ProcessControl, false);
}

BSTR CQuilletCtrl::GetIPAddressFromHostName(const std::string& HostName, short ProcessControl) {
  MethodTrace trace(traceNumber_, "GetIPAddressFromHostName", "ProcessControl ", ProcessControl,
                    ", ", HostName);
  return RunLookupTool(trace, HostName, ProcessControl, true);
}

BSTR CQuilletCtrl::PingServer(const std::string& IpAddress, const std::string& IpPort,
                              short ProcessControl) {
  MethodTrace trace(traceNumber_, "PingServer", "ProcessControl ", ProcessControl, ", ",
                    IpAddress, ":", IpPort);
  const bool showsDialog = quillet::ProcessControl(ProcessControl).ToolShowsDialog();
  return RunServerTool(trace, [&] {
    const std::optional<int> port = PingPort(IpPort);
    if (!port) return PortRefusal(IpPort);
    ProcessingDialog dialog;
    ServerLink link(ServerList, seams.winsockStartup);
    return link
        .PingOne(IpAddress, *port, CancelRequested, showsDialog, ConnectTimeout, dialog)
        .BuildResponse();
  });
}

BSTR CQuilletCtrl::PingStoredServerList(const std::string& IpPort, short ProcessControl) {
  MethodTrace trace(traceNumber_, "PingStoredServerList", "ProcessControl ", ProcessControl,
                    ", port ", IpPort);
  const bool showsDialog = quillet::ProcessControl(ProcessControl).ToolShowsDialog();
  return RunServerTool(trace, [&] {
    const std::optional<int> port = PingPort(IpPort);
    if (!port) return PortRefusal(IpPort);
    ProcessingDialog dialog;
    ServerLink link(ServerList, seams.winsockStartup);
    return link
        .PingAll(*port, CancelRequested, showsDialog, ConnectTimeout, dialog)
        .BuildResponse();
  });
}

}  // namespace quillet
