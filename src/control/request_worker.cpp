// RequestWorker: starting the thread, handing it requests, and ending it with its control.
#include "control/request_worker.h"

#include <objbase.h>

#include <new>

#include "framework/com_object.h"
#include "framework/thread_caches.h"
#include "xml/dom_support.h"
#include "xml/xml_document.h"

namespace quillet {

std::shared_ptr<RequestWorker> RequestWorker::Start() {
  std::shared_ptr<RequestWorker> worker(new (std::nothrow) RequestWorker());
  if (worker == nullptr) return nullptr;
  worker->work_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  worker->end_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (worker->work_ == nullptr || worker->end_ == nullptr) return nullptr;
  // The thread's own share, handed over through its parameter.
  auto* share = new (std::nothrow) std::shared_ptr<RequestWorker>(worker);
  if (share == nullptr) return nullptr;
  CWinThread* thread = BeginThread(&RequestWorker::Loop, share, THREAD_PRIORITY_NORMAL, 0,
                                   CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    delete share;
    return nullptr;
  }
  if (!::DuplicateHandle(::GetCurrentProcess(), thread->m_hThread, ::GetCurrentProcess(),
                         &worker->thread_, SYNCHRONIZE, FALSE, 0)) {
    worker->thread_ = nullptr;
  }
  worker->threadId_ = thread->m_nThreadID;
  const DWORD previous = thread->ResumeThread();
  if (previous != 0 && previous != 1) {
    // It never ran: its share is still ours to give back.
    CWinThread::DiscardSuspended(thread);
    delete share;
    return nullptr;
  }
  return worker;
}

RequestWorker::~RequestWorker() {
  if (thread_ != nullptr) ::CloseHandle(thread_);
  if (end_ != nullptr) ::CloseHandle(end_);
  if (work_ != nullptr) ::CloseHandle(work_);
}

bool RequestWorker::Run(ThreadProcedure procedure, void* parameter) {
  if (ended_ || !free_.exchange(false)) return false;
  procedure_ = procedure;
  parameter_ = parameter;
  if (::SetEvent(work_)) return true;
  free_ = true;
  return false;
}

void RequestWorker::End() {
  if (ended_.exchange(true)) return;
  ::SetEvent(end_);
  if (thread_ != nullptr && ::GetCurrentThreadId() != threadId_ &&
      ::WaitForSingleObject(thread_, kEndWaitMilliseconds) == WAIT_OBJECT_0) {
    return;
  }
  // The thread outlives its control (it is the one ending it, or it is still finishing): it
  // runs the module's code until it leaves, so it holds the module as a live object would, and
  // DllCanUnloadNow refuses meanwhile. Whichever side comes last gives the hold back.
  LockModule();
  moduleHeld_ = true;
  if (left_ && moduleHeld_.exchange(false)) UnlockModule();
}

UINT RequestWorker::Loop(void* parameter) {
  Serve(parameter);
  return 0;
}

void RequestWorker::Serve(void* parameter) {
  auto* share = static_cast<std::shared_ptr<RequestWorker>*>(parameter);
  const std::shared_ptr<RequestWorker> self = std::move(*share);
  delete share;
  // The thread's apartment for its whole life; a request's own initialisation nests in it.
  const HRESULT com = ::CoInitialize(nullptr);
  {
    // The thread's caches (the documents' class factory, the passphrase key) serve every request
    // it runs, and go before its COM ends.
    ThreadCachesHold caches;
    if (SUCCEEDED(com)) {
      PrepareDomDocumentFactory();
      // The parser's first use on a thread costs more than the ones after it.
      XmlDocument ready;
      ready.Load("<RStream/>");
    }
    const HANDLE events[] = {self->work_, self->end_};
    for (;;) {
      // A request handed over before the end was asked for still runs: its control holds on
      // until its result is fired, so the end cannot come first unless nothing was handed.
      if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) break;
      self->procedure_(self->parameter_);
      self->free_ = true;
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  // Its control's end, if it came without waiting for this thread, left the module held.
  self->left_ = true;
  if (self->moduleHeld_.exchange(false)) UnlockModule();
}

}  // namespace quillet
