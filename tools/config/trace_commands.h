// QuilletConfig's trace commands: switching the control's diagnostic trace on and off, showing
// its settings and files, and gathering them for a support ticket.
#pragma once

#include <string>
#include <vector>

namespace quillet::config {

// The name of the summary that trace export writes beside the files it copies.
inline constexpr wchar_t kSupportSummaryName[] = L"quillet-support.txt";

// trace on [normal|full] [--folder PATH] [--file-size BYTES] [--files N] | off | show |
// export FOLDER. words are the arguments after "trace", as typed (wide, so that a folder keeps
// every character of its name). A usage error says what was wrong and returns kExitUsage; the
// caller then prints the usage text.
//
//   on      stores the level (normal unless full is given) and the options given, keeping the
//           stored values of the others; makes the folder and writes a file there as a check.
//           The settings are stored even when that check fails, since the account a POS runs
//           under may still be able to; the tool then warns and exits kExitFailed.
//   off     stores level 0 and keeps the folder, size and count for the next "on".
//   show    the settings, and the trace files in the folder with their sizes, newest last
//           (kExitFailed when the folder is there but cannot be listed).
//   export  copies every trace file into FOLDER (made if missing) and writes the summary there;
//           a file that is locked or goes while it is copied is reported and skipped, the others
//           are still copied, and the exit code is then kExitFailed.
int TraceCommand(const std::vector<std::wstring>& words);

}  // namespace quillet::config
