// ScriptedPump: a WaitPump that plays the operator for the exchange tests, with no window at all.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/wait_pump.h"

namespace quillet::testing {

// Drains the thread's queue on every pass like a real pump and counts the passes. With a Cancel
// button it reports a press on pass pressAtPass; the button goes away after pass
// buttonGoneAfterPass (as when other code destroys the processing dialog's window). Passes count
// from 1; 0 means never. onPass, when set, runs at the end of every pass (a host handler that
// calls CancelRequest, say), and every ShowToOperator is counted. Its sleeps between passes are
// short, so passes come at a steady pace.
class ScriptedPump : public WaitPump {
 public:
  explicit ScriptedPump(bool hasButton = false) : hasButton_(hasButton) {}

  bool Pump() override {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    ++passes;
    const bool pressed = HasCancelButton() && passes == pressAtPass;
    if (onPass) onPass(passes);
    return pressed;
  }
  bool HasCancelButton() const override {
    return hasButton_ && (buttonGoneAfterPass == 0 || passes < buttonGoneAfterPass);
  }

  void ShowToOperator() override { ++shows; }

  // Sleeps no longer than a few milliseconds, so that tests which act on the n-th pass reach it
  // soon whatever the wait would have slept.
  DWORD WaitForWork(const HANDLE* events, DWORD count, DWORD milliseconds) override {
    return WaitPump::WaitForWork(events, count, milliseconds < kLongestPass ? milliseconds
                                                                              : kLongestPass);
  }
  static constexpr DWORD kLongestPass = 5;

  int pressAtPass = 0;
  int buttonGoneAfterPass = 0;
  int passes = 0;
  int shows = 0;
  std::function<void(int)> onPass;

 private:
  bool hasButton_;
};

}  // namespace quillet::testing
