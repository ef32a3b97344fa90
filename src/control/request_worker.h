// RequestWorker: the thread a control's threaded requests run on, started with the control and
// waiting for work between requests.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "framework/win_thread.h"

namespace quillet {

// One per control, made when the control is. Its thread initialises COM once for its life and
// makes one XML document, so a request finds the thread, its apartment and the parser ready; it
// then sleeps until it is handed a request or told to end. A request runs there exactly as on a
// thread of its own: the procedure initialises COM for itself (nested in the thread's own) and
// hands its one response over as before; after the hand-over the thread touches only this object,
// which it shares with the control, never the control.
//
// The control ends it as it goes (End): a thread waiting for work ends at once, one still about the
// tail of a request's hand-over ends when that is done, and the control waits for it unless it is
// being deleted on that very thread (a worker that gave back the last hold).
class RequestWorker {
 public:
  // The worker with its thread started; null when the thread or its events could not be made
  // (the control's requests then start a thread each).
  static std::shared_ptr<RequestWorker> Start();

  RequestWorker(const RequestWorker&) = delete;
  RequestWorker& operator=(const RequestWorker&) = delete;
  ~RequestWorker();

  // Hands the thread one request: procedure(parameter) runs there next. False, with nothing
  // handed, while the thread is still busy with the last one or has been told to end.
  bool Run(ThreadProcedure procedure, void* parameter);

  // Tells the thread to end once it waits for work again, and waits for it (up to a limit)
  // unless called on the thread itself.
  void End();

  // How long End waits for the thread: it finishes a hand-over and leaves its apartment.
  static constexpr DWORD kEndWaitMilliseconds = 5000;

 private:
  RequestWorker() = default;
  static UINT Loop(void* parameter);
  // COM, the caches and the parser made ready, then one request after another until the end.
  static void Serve(void* parameter);

  HANDLE work_ = nullptr;    // auto-reset: one request handed
  HANDLE end_ = nullptr;     // manual-reset: the control is going
  HANDLE thread_ = nullptr;  // ours, to wait on; the thread's object closes its own
  DWORD threadId_ = 0;
  // Written by the control's thread before work_ is set; read by the worker after it wakes.
  ThreadProcedure procedure_ = nullptr;
  void* parameter_ = nullptr;
  // True while the thread is free to take a request (also before it first waits: it takes the
  // request once it is ready); false from a hand-over until the procedure has returned.
  std::atomic<bool> free_{true};
  std::atomic<bool> ended_{false};
  // The module held for a thread that outlives its control (End), and the thread's leaving.
  std::atomic<bool> moduleHeld_{false};
  std::atomic<bool> left_{false};
};

}  // namespace quillet
