// CWinThread: creating the thread, its entry, self-deletion and the module it keeps loaded.
#include "framework/win_thread.h"

#include <new>

namespace quillet {
namespace {

// How long a discarded thread is given to be gone; it runs no procedure, only its exit.
constexpr DWORD kDiscardWaitMilliseconds = 5000;
// ResumeThread counts down one suspension a call.
constexpr int kMaxResumes = 8;

}  // namespace

CWinThread::~CWinThread() {
  if (m_hThread != nullptr) ::CloseHandle(m_hThread);
  // A thread that was never started still holds the module reference taken for it.
  if (module_ != nullptr) ::FreeLibrary(module_);
}

bool CWinThread::CreateThread(DWORD createFlags, UINT stackSize, SECURITY_ATTRIBUTES* security) {
  if (m_hThread != nullptr) return false;
  // The reference is the thread's from here on; it gives it back as it exits.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&CWinThread::Entry), &module_)) {
    module_ = nullptr;
    return false;
  }
  m_hThread = ::CreateThread(security, stackSize, &CWinThread::Entry, this,
                             createFlags, &m_nThreadID);
  if (m_hThread == nullptr) {
    const DWORD error = ::GetLastError();
    ::FreeLibrary(module_);
    module_ = nullptr;
    ::SetLastError(error);
    return false;
  }
  return true;
}

DWORD WINAPI CWinThread::Entry(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  // Taken before the procedure runs: an object that is not auto-deleting may be deleted by its
  // starter as soon as the handle is signalled, which is only after FreeLibraryAndExitThread.
  HMODULE module = thread->module_;
  thread->module_ = nullptr;
  if (thread->discarded_) ::FreeLibraryAndExitThread(module, 0);
  const UINT exitCode = thread->procedure_(thread->parameter_);
  if (thread->m_bAutoDelete) delete thread;
  ::FreeLibraryAndExitThread(module, exitCode);
}

void CWinThread::DiscardSuspended(CWinThread* thread) {
  if (thread == nullptr) return;
  // Not TerminateThread: a thread ended from outside may leave the loader or the heap locked.
  thread->discarded_ = true;
  thread->m_bAutoDelete = false;
  bool running = false;
  for (int i = 0; i < kMaxResumes && !running; ++i) {
    const DWORD previous = thread->ResumeThread();
    if (previous == static_cast<DWORD>(-1)) break;
    running = previous <= 1;
  }
  // A thread still about its exit reads its object; rather keep the object than free it early.
  if (running &&
      ::WaitForSingleObject(thread->m_hThread, kDiscardWaitMilliseconds) != WAIT_OBJECT_0) {
    return;
  }
  delete thread;
}

CWinThread* BeginThread(ThreadProcedure procedure, void* parameter, int priority,
                        UINT stackSize, DWORD createFlags, SECURITY_ATTRIBUTES* security) {
  auto* thread = new (std::nothrow) CWinThread(procedure, parameter);
  if (thread == nullptr) return nullptr;
  // Started suspended so the priority is in place before the procedure runs.
  if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
    delete thread;
    return nullptr;
  }
  if (priority != THREAD_PRIORITY_NORMAL) thread->SetThreadPriority(priority);
  if ((createFlags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
  return thread;
}

}  // namespace quillet
