// Watching the control's worker threads end.
#include "tests/support/worker_watch.h"

#include <tlhelp32.h>

#include <vector>

namespace quillet::testing {
namespace {

// The control's thread only: the seam and the waits both run there.
std::vector<HANDLE>& Watched() {
  static std::vector<HANDLE> handles;
  return handles;
}

// Closes the handles of the threads that have ended.
void Forget() {
  auto& handles = Watched();
  for (auto it = handles.begin(); it != handles.end();) {
    if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
      CloseHandle(*it);
      it = handles.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

CWinThread* WatchedBeginThread(ThreadProcedure procedure, void* parameter, int priority,
                               UINT stackSize, DWORD createFlags, SECURITY_ATTRIBUTES* security) {
  CWinThread* thread =
      BeginThread(procedure, parameter, priority, stackSize, createFlags, security);
  HANDLE own = nullptr;
  if (thread != nullptr &&
      DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &own,
                      SYNCHRONIZE, FALSE, 0)) {
    Watched().push_back(own);
  }
  return thread;
}

bool WaitForWorkers(DWORD limit) {
  const DWORD start = GetTickCount();
  for (;;) {
    Forget();
    if (Watched().empty()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= limit) return false;
    // One at a time is enough: all of them must end.
    HANDLE first = Watched().front();
    MsgWaitForMultipleObjects(1, &first, FALSE, limit - elapsed, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

size_t WatchedWorkers() {
  Forget();
  return Watched().size();
}

size_t ThreadsOfProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace quillet::testing
