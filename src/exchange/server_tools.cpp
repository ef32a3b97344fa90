// The lookups behind ServerIPConfig and GetIPAddressFromHostName.
#include "exchange/server_tools.h"

#include <optional>

#include "exchange/cmd_response_record.h"
#include "exchange/server_link.h"

namespace quillet {
namespace {

// The waits' rule: the operator's Cancel while the dialog is shown (and only that), otherwise the
// host's. Nothing is pumped without the dialog: this runs on the lookup's own thread. A host that
// quits stops the list too.
bool Cancelled(LookupJob& job) {
  if (job.abandoned) return true;
  return HearCancel(job.dialog, job.cancelFlag) != HeardCancel::kNothing;
}

}  // namespace

void ResolveHostList(LookupJob& job) {
  ServerLink link(job.serverList, job.startup);
  // Emptied first, so a lookup that fails leaves no stale servers behind.
  job.serverList.clear();
  if (!link.IsStarted()) {
    job.result = CodedResponse(ReturnCode::kTcpInitFailed);
    return;
  }
  job.serverList = ReadHostList(
      job.input, [&job] { return Cancelled(job); },
      [&job](const std::string& name) -> std::optional<std::string> {
        char address[kLookupBufferSize] = {};
        if (job.resolve(name, address, sizeof address) != 0) return std::nullopt;
        return std::string(address);
      });
  job.result = SuccessRecord(ReturnCode::kSuccess, std::string(),
                             std::to_string(job.serverList.size()))
                   .BuildResponse();
}

void ResolveOneHost(LookupJob& job) {
  ServerLink link(job.serverList, job.startup);
  if (!link.IsStarted()) {
    job.result = CodedResponse(ReturnCode::kTcpInitFailed);
    return;
  }
  char address[kLookupBufferSize] = {};
  if (job.resolve(job.input, address, sizeof address) != 0) {
    job.result = CodedResponse(ReturnCode::kHostAddressFailed);
    return;
  }
  CmdResponseRecord record = SuccessRecord(ReturnCode::kSuccess);
  record.IpAddress = address;
  job.result = record.BuildResponse();
}

}  // namespace quillet
