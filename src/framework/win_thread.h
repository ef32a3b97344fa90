// CWinThread and BeginThread: a worker thread that runs one procedure and may delete itself.
#pragma once

#include <windows.h>

#include <atomic>

namespace quillet {

// A worker thread's procedure: the parameter given to BeginThread in, the exit code out.
using ThreadProcedure = UINT (*)(void* parameter);

// One worker thread. With m_bAutoDelete (the default) the object deletes itself when the
// procedure returns, and the starter must not touch it once the thread runs; without it the
// starter waits on m_hThread and deletes the object afterwards. While the thread runs it holds
// a reference on the module its procedure lives in and lets it go as its very last step, so a
// host that unloads the module at once cannot pull the code from under it.
class CWinThread {
 public:
  CWinThread(ThreadProcedure procedure, void* parameter)
      : procedure_(procedure), parameter_(parameter) {}
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;
  virtual ~CWinThread();

  // Creates the thread: createFlags as for CreateThread (CREATE_SUSPENDED to resume it later).
  bool CreateThread(DWORD createFlags = 0, UINT stackSize = 0,
                    SECURITY_ATTRIBUTES* security = nullptr);
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  // The thread's previous suspend count, or (DWORD)-1 when it could not be resumed.
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }

  // For a starter whose ResumeThread left the thread suspended: the thread is let run without
  // its procedure (it ends at once), waited for, and its object deleted. A handle that is no
  // thread, or a thread that cannot be resumed at all, never runs: its object is deleted all
  // the same. A thread that did not end in time keeps its object, rather than read it freed.
  static void DiscardSuspended(CWinThread* thread);

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  bool m_bAutoDelete = true;

 private:
  static DWORD WINAPI Entry(void* self);

  ThreadProcedure procedure_;
  void* parameter_;
  HMODULE module_ = nullptr;
  std::atomic<bool> discarded_{false};
};

// Makes a CWinThread and starts it: priority as for SetThreadPriority, stackSize 0 for the
// default, createFlags CREATE_SUSPENDED to leave it waiting for ResumeThread. Null when the
// thread could not be made (nothing is left behind then).
CWinThread* BeginThread(ThreadProcedure procedure, void* parameter,
                        int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                        DWORD createFlags = 0, SECURITY_ATTRIBUTES* security = nullptr);

}  // namespace quillet
