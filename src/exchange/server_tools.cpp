// The lookups behind ServerIPConfig and GetIPAddressFromHostName, and the ping port rule.
#include "exchange/server_tools.h"

#include <cstdlib>
#include <vector>

#include "exchange/cmd_response_record.h"
#include "exchange/exchange_driver.h"
#include "exchange/server_link.h"

namespace quillet {
namespace {


// The entries of a host list: every ";" ends one, kept even when empty; what follows the last
// ";" is an entry only when it is not empty. Nothing is trimmed.
std::vector<std::string> SplitHostList(const std::string& input) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : input) {
    if (c == ';') {
      entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

// The operator's Cancel while the dialog is shown (and only that), otherwise the host's; the
// flag is left set for the control to clear. A host that quits stops the list too.
bool Cancelled(LookupJob& job) {
  if (job.abandoned) return true;
  if (job.dialog != nullptr && job.dialog->HasCancelButton()) return job.dialog->Pump();
  return job.cancelFlag;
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
  for (const std::string& entry : SplitHostList(job.input)) {
    if (ClientSocket::IsDottedAddress(entry)) {
      job.serverList.push_back(entry);
      continue;
    }
    if (Cancelled(job)) break;
    // An empty entry (";;") names no server: what a resolver makes of an empty name is this
    // machine's own address, which must not become a payment server by a typing slip.
    if (entry.empty()) continue;
    char address[kLookupBufferSize] = {};
    if (job.resolve(entry, address, sizeof address) == 0) job.serverList.push_back(address);
  }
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

std::optional<int> PingPort(const std::string& ipPort) {
  const long value = std::strtol(ipPort.c_str(), nullptr, 10);
  if (value < 1) return kDefaultServerPort;
  if (value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace quillet
