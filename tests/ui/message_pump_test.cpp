// WaitWithMessageLoop and PumpPendingMessages, and the quit message in every pump.
#include <gtest/gtest.h>

#include <memory>

#include "ui/message_pump.h"
#include "ui/processing_dialog.h"
#include "ui/ui_resource_ids.h"
#include "ui_test_support.h"

namespace quillet {
namespace {

using uitest::HostWindow;

// Messages still queued for this thread, looked at without removing them.
bool QuitQueued(WPARAM* exitCode = nullptr) {
  MSG msg;
  // The filter lets only WM_QUIT through, so other queued messages do not matter, and the exit
  // code is the message's wParam.
  if (!::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return false;
  if (exitCode != nullptr) *exitCode = msg.wParam;
  return true;
}

class MessagePump : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::DrainMessages();
    // Manual reset and not signalled, so an event stays signalled once set and a wait on untouched
    // ones can end only by a message.
    for (auto& event : events_) event.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  }
  // Some tests leave a quit message queued on purpose; it must not reach the next test's wait.
  void TearDown() override { uitest::DrainMessages(); }

  // Waits for the first count events without a dialog. The result is the index of the signalled
  // event, or -1 after a quit.
  int Wait(DWORD count) {
    HANDLE handles[3] = {events_[0].get(), events_[1].get(), events_[2].get()};
    return WaitWithMessageLoop(count, handles, nullptr);
  }

  HostWindow host_{false};
  ScopedHandle events_[3];
};

// The signalled index must be below count, or the wait would never end.
struct SignalCase {
  const char* name;
  DWORD count;
  DWORD signalled;
};

class WaitForHandle : public MessagePump, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(WaitForHandle, ReturnsItsWaitResultAfterDispatchingMeanwhile) {
  const SignalCase& c = GetParam();
  HWND target = host_.hwnd();
  HANDLE event = events_[c.signalled].get();
  // The worker's SendMessage blocks until this thread dispatches, and the event is set only after
  // that. A wait that did not handle messages would therefore hang here instead of failing.
  ScopedHandle worker = uitest::StartThread([target, event] {
    ::PostMessageA(target, WM_APP, 0, 0);
    // Returns only when the waiting thread dispatches.
    ::SendMessageA(target, WM_APP, 0, 0);
    ::SetEvent(event);
  });
  // The result carries the index: for LastOfThree it is WAIT_OBJECT_0 + 2.
  EXPECT_EQ(Wait(c.count), static_cast<int>(WAIT_OBJECT_0 + c.signalled));
  ::WaitForSingleObject(worker.get(), INFINITE);
  EXPECT_EQ(host_.messagesSeen(), 2) << "a sent and a posted message during the wait";
}

const SignalCase kSignals[] = {
    {"OnlyHandle", 1, 0},
    {"LastOfThree", 3, 2},
    {"MiddleOfThree", 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Handles, WaitForHandle, ::testing::ValuesIn(kSignals),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(MessagePump, WaitReportsAnAbandonedMutex) {
  ScopedHandle mutex(::CreateMutexA(nullptr, FALSE, nullptr));
  HANDLE handle = mutex.get();
  // A mutex is abandoned when its owning thread ends without releasing it, so the worker only
  // takes it and returns.
  ScopedHandle worker = uitest::StartThread([handle] { ::WaitForSingleObject(handle, INFINITE); });
  ::WaitForSingleObject(worker.get(), INFINITE);  // gone while holding it
  EXPECT_EQ(WaitWithMessageLoop(1, &handle, nullptr), static_cast<int>(WAIT_ABANDONED_0));
}

TEST_F(MessagePump, WaitEndsOnAQuitAlreadyQueuedAndConsumesIt) {
  ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
  ::PostQuitMessage(4);
  // No event is set in this test, so the quit alone can end the wait.
  EXPECT_EQ(Wait(1), -1);
  // Windows hands out posted messages before the quit that PostQuitMessage requests.
  EXPECT_EQ(host_.messagesSeen(), 1) << "messages before the quit are dispatched";
  EXPECT_FALSE(QuitQueued()) << "the quit message was posted again";
}

TEST_F(MessagePump, WaitEndsOnAQuitArrivingDuringTheWait) {
  DWORD waiter = ::GetCurrentThreadId();
  ScopedHandle worker =
      uitest::StartThread([waiter] { ::PostThreadMessageA(waiter, WM_QUIT, 9, 0); });
  EXPECT_EQ(Wait(2), -1);
  ::WaitForSingleObject(worker.get(), INFINITE);
  EXPECT_FALSE(QuitQueued());
}

TEST_F(MessagePump, PendingPumpDispatchesEverythingOutsideDialogs) {
  for (int i = 0; i < 4; ++i) ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
  PumpPendingMessages();
  EXPECT_EQ(host_.messagesSeen(), 4);
}

TEST_F(MessagePump, PendingPumpStopsAfterTheFirstMessageADialogTakes) {
  ProcessingDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));
  // Messages left over from creating the dialog could stop the pump before it reached the ones
  // posted below.
  uitest::DrainMessages();
  // A message for a control on the dialog must stop the pump just as one for the dialog itself.
  HWND targets[] = {dialog.m_hWnd, ::GetDlgItem(dialog.m_hWnd, IDC_PROGRESS)};
  for (HWND dialogWindow : targets) {
    int before = host_.messagesSeen();
    ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
    ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
    ::PostMessageA(dialogWindow, WM_NULL, 0, 0);
    ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
    ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
    // Five messages are queued, the middle one for the dialog: this call delivers the first two
    // and ends at the third, and the next call delivers the last two.
    PumpPendingMessages();
    EXPECT_EQ(host_.messagesSeen() - before, 2) << "stopped at the wrong message";
    PumpPendingMessages();
    EXPECT_EQ(host_.messagesSeen() - before, 4) << "the rest were not left for the next call";
  }
}

enum class Pump { Pending, Dialog };

struct QuitCase {
  const char* name;
  Pump pump;
};

class QuitInAPump : public MessagePump, public ::testing::WithParamInterface<QuitCase> {};

// A wait loop that swallowed the quit message would keep the host from ever closing.
TEST_P(QuitInAPump, IsLeftForTheHostsOwnLoop) {
  ProcessingDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));
  uitest::DrainMessages();
  ::PostMessageA(host_.hwnd(), WM_APP, 0, 0);
  ::PostQuitMessage(7);
  // Repeated because the quit must survive any number of calls, not just the first; the single
  // posted message is still delivered once.
  for (int round = 0; round < 3; ++round) {
    if (GetParam().pump == Pump::Pending) {
      PumpPendingMessages();
    } else {
      dialog.PumpMessages();
    }
  }
  EXPECT_EQ(host_.messagesSeen(), 1);
  WPARAM exitCode = 0;
  EXPECT_TRUE(QuitQueued(&exitCode));
  EXPECT_EQ(exitCode, 7u);
}

const QuitCase kQuits[] = {
    {"PumpPendingMessages", Pump::Pending},
    {"DialogPumpMessages", Pump::Dialog},
};

INSTANTIATE_TEST_SUITE_P(Pumps, QuitInAPump, ::testing::ValuesIn(kQuits),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillet
