// The hook that counts the quit messages a thread takes, and the host's look at its queue.
#include "tests/support/quit_watch.h"

namespace quillet::testing {

QuitWatch::QuitWatch() {
  taken_ = 0;
  hook_ = SetWindowsHookExA(WH_GETMESSAGE, &QuitWatch::Retrieved, nullptr, GetCurrentThreadId());
}

QuitWatch::~QuitWatch() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
}

LRESULT CALLBACK QuitWatch::Retrieved(int code, WPARAM removed, LPARAM message) {
  const MSG* msg = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_QUIT) ++taken_;
  return CallNextHookEx(nullptr, code, removed, message);
}

std::vector<WPARAM> TakeQueuedQuits() {
  std::vector<WPARAM> codes;
  MSG msg;
  // Bounded: a queue that kept giving quits would be a fault of its own, for the test to report.
  while (codes.size() < 8 && PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    codes.push_back(msg.wParam);
  }
  return codes;
}

}  // namespace quillet::testing
