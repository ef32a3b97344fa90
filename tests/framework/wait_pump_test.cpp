// How the waits hear a cancel: the dialog's Cancel button while it has one, else the cancel flag,
// and how long a pass may sleep without looking at the flag.
#include "framework/wait_pump.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

namespace quillet {

// Beside the type, where the failure messages look for it.
std::ostream& operator<<(std::ostream& os, HeardCancel heard) {
  switch (heard) {
    case HeardCancel::kNothing: return os << "nothing";
    case HeardCancel::kButton: return os << "the button";
    case HeardCancel::kFlag: return os << "the flag";
  }
  return os << "HeardCancel " << static_cast<int>(heard);
}

namespace {

// A pump that plays the operator: with a Cancel button it reports a press when told to; without
// one it never does, as a pump without a button must not. Counts its passes.
class OperatorPump : public WaitPump {
 public:
  OperatorPump(bool hasButton, bool pressed) : hasButton_(hasButton), pressed_(pressed) {}
  bool Pump() override {
    ++pumps;
    return hasButton_ && pressed_;
  }
  bool HasCancelButton() const override { return hasButton_; }
  int pumps = 0;

 private:
  bool hasButton_;
  bool pressed_;
};

enum class Pump { kNone, kWithoutButton, kWithButton };

TEST(HearCancel, TheButtonWhileThePumpHasOneElseTheFlag) {
  using Listen = WhileButtonShown;
  const struct {
    const char* name;
    Pump pump;
    Listen listen;
    bool flagRaised;
    bool pressed;
    HeardCancel heard;
    bool flagAfter;
  } cases[] = {
      // A worker that pumps nothing: the flag alone, taken as it is heard.
      {"NoPumpFlagDown", Pump::kNone, Listen::kButtonAlone, false, false, HeardCancel::kNothing,
       false},
      {"NoPumpFlagRaised", Pump::kNone, Listen::kButtonAlone, true, false, HeardCancel::kFlag,
       false},
      // A pump without a button: the same, whomever the wait would listen to beside a button.
      {"PlainFlagDown", Pump::kWithoutButton, Listen::kButtonAlone, false, false,
       HeardCancel::kNothing, false},
      {"PlainFlagRaised", Pump::kWithoutButton, Listen::kButtonAlone, true, false,
       HeardCancel::kFlag, false},
      {"PlainFlagRaisedBothCount", Pump::kWithoutButton, Listen::kButtonAndFlag, true, false,
       HeardCancel::kFlag, false},
      // The dialog's button alone: a press clears the flag too; a raised flag waits, untouched.
      {"ButtonAloneQuiet", Pump::kWithButton, Listen::kButtonAlone, false, false,
       HeardCancel::kNothing, false},
      {"ButtonAlonePressed", Pump::kWithButton, Listen::kButtonAlone, false, true,
       HeardCancel::kButton, false},
      {"ButtonAloneFlagRaised", Pump::kWithButton, Listen::kButtonAlone, true, false,
       HeardCancel::kNothing, true},
      {"ButtonAlonePressedAndFlagRaised", Pump::kWithButton, Listen::kButtonAlone, true, true,
       HeardCancel::kButton, false},
      // The button and the flag both: one cancel either way, and the flag left down.
      {"BothQuiet", Pump::kWithButton, Listen::kButtonAndFlag, false, false,
       HeardCancel::kNothing, false},
      {"BothPressed", Pump::kWithButton, Listen::kButtonAndFlag, false, true,
       HeardCancel::kButton, false},
      {"BothFlagRaised", Pump::kWithButton, Listen::kButtonAndFlag, true, false,
       HeardCancel::kFlag, false},
      {"BothPressedAndFlagRaised", Pump::kWithButton, Listen::kButtonAndFlag, true, true,
       HeardCancel::kButton, false},
  };
  for (const auto& c : cases) {
    OperatorPump pump(c.pump == Pump::kWithButton, c.pressed);
    CancelFlag flag{c.flagRaised};
    const HeardCancel heard = HearCancel(c.pump == Pump::kNone ? nullptr : &pump, flag, c.listen);
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(flag.load(), c.flagAfter) << c.name << ": the flag afterwards";
    EXPECT_EQ(pump.pumps, c.pump == Pump::kNone ? 0 : 1) << c.name << ": passes pumped";
  }
}

TEST(CancelPollBound, ShortensTheSleepOnlyWhenTheWaitPollsTheFlag) {
  const struct {
    const char* name;
    Pump pump;
    CancelPoll poll;
    DWORD wait;
    DWORD bound;
  } cases[] = {
      // Every wait without a button polls: the connect and pad waits.
      {"NoPumpLongWait", Pump::kNone, CancelPoll::kWithoutButton, 1000, kCancelPollMilliseconds},
      {"NoPumpShortWait", Pump::kNone, CancelPoll::kWithoutButton, 3, 3},
      {"PlainLongWait", Pump::kWithoutButton, CancelPoll::kWithoutButton, 1000,
       kCancelPollMilliseconds},
      {"PlainPollExactly", Pump::kWithoutButton, CancelPoll::kWithoutButton,
       kCancelPollMilliseconds, kCancelPollMilliseconds},
      {"ButtonLongWait", Pump::kWithButton, CancelPoll::kWithoutButton, 1000, 1000},
      {"ButtonShortWait", Pump::kWithButton, CancelPoll::kWithoutButton, 1, 1},
      // Only a wait that pumps nothing polls: the reply wait.
      {"ReplyNoPumpLongWait", Pump::kNone, CancelPoll::kWithoutPump, 1000,
       kCancelPollMilliseconds},
      {"ReplyNoPumpShortWait", Pump::kNone, CancelPoll::kWithoutPump, 3, 3},
      {"ReplyPlainLongWait", Pump::kWithoutButton, CancelPoll::kWithoutPump, 1000, 1000},
      {"ReplyButtonLongWait", Pump::kWithButton, CancelPoll::kWithoutPump, 1000, 1000},
  };
  for (const auto& c : cases) {
    OperatorPump pump(c.pump == Pump::kWithButton, false);
    EXPECT_EQ(CancelPollBound(c.wait, c.pump == Pump::kNone ? nullptr : &pump, c.poll), c.bound)
        << c.name;
    EXPECT_EQ(pump.pumps, 0) << c.name << ": the bound pumps nothing";
  }
}

// The flag's event follows the flag, whoever raises or lowers it and however.
TEST(CancelFlag, ItsEventIsSignalledWhileItIsRaised) {
  auto signalled = [](const CancelFlag& flag) {
    return WaitForSingleObject(flag.event(), 0) == WAIT_OBJECT_0;
  };
  CancelFlag flag = false;
  ASSERT_NE(flag.event(), nullptr);
  EXPECT_FALSE(signalled(flag));
  flag = true;
  EXPECT_TRUE(signalled(flag));
  EXPECT_TRUE(flag.exchange(false));
  EXPECT_FALSE(signalled(flag));
  flag.store(true);
  EXPECT_TRUE(signalled(flag));
  flag = false;
  EXPECT_FALSE(signalled(flag));
  EXPECT_FALSE(flag.exchange(true));
  EXPECT_TRUE(signalled(flag));
  CancelFlag raisedFromTheStart{true};
  EXPECT_TRUE(signalled(raisedFromTheStart));
}

// A wait that listens to the flag sleeps on its event: a raise from another thread ends a sleep
// that would otherwise last its whole length, and reads as input. Every wait whose pump shows no
// Cancel button listens, the reply wait's too (a dialog a worker holds without a window is such a
// pump); one whose dialog's button speaks sleeps as its pump would, and its bound is
// CancelPollBound's.
TEST(CancelWakingPump, ARaiseWakesTheWaitsThatListenToTheFlag) {
  constexpr DWORD kLong = 60000;  // a sleep no test waits out
  const struct {
    const char* name;
    Pump pump;
    CancelPoll poll;
    bool listens;
  } cases[] = {
      {"NoPump", Pump::kNone, CancelPoll::kWithoutButton, true},
      {"Plain", Pump::kWithoutButton, CancelPoll::kWithoutButton, true},
      {"Button", Pump::kWithButton, CancelPoll::kWithoutButton, false},
      {"ReplyNoPump", Pump::kNone, CancelPoll::kWithoutPump, true},
      {"ReplyPlain", Pump::kWithoutButton, CancelPoll::kWithoutPump, true},
      {"ReplyButton", Pump::kWithButton, CancelPoll::kWithoutPump, false},
  };
  for (const auto& c : cases) {
    OperatorPump inner(c.pump == Pump::kWithButton, false);
    WaitPump* pump = c.pump == Pump::kNone ? nullptr : &inner;
    CancelFlag flag{false};
    CancelWakingPump wake(pump, &flag, c.poll);
    HANDLE own = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (c.listens) {
      EXPECT_EQ(wake.Bound(kLong), kLong) << c.name << ": the raise wakes it, no poll needed";
      std::thread raiser([&] {
        Sleep(50);
        flag = true;
      });
      EXPECT_EQ(wake.WaitForWork(&own, 1, kLong), WAIT_OBJECT_0 + 1) << c.name;
      raiser.join();
      EXPECT_EQ(HearCancel(nullptr, flag), HeardCancel::kFlag) << c.name;
      EXPECT_EQ(wake.WaitForWork(&own, 1, 0), static_cast<DWORD>(WAIT_TIMEOUT))
          << c.name << ": heard, the flag wakes nothing more";
    } else {
      EXPECT_EQ(wake.Bound(kLong), CancelPollBound(kLong, pump, c.poll)) << c.name;
      flag = true;
      EXPECT_EQ(wake.WaitForWork(&own, 1, 0), static_cast<DWORD>(WAIT_TIMEOUT))
          << c.name << ": a flag it does not listen to wakes nothing";
    }
    SetEvent(own);
    EXPECT_EQ(wake.WaitForWork(&own, 1, kLong), WAIT_OBJECT_0) << c.name << ": its own event";
    CloseHandle(own);
    EXPECT_EQ(inner.pumps, 0) << c.name << ": the sleep pumps nothing";
  }
}

// A wait that hears no cancel (the pad's ACK wait after the command is taken) sleeps as its pump.
TEST(CancelWakingPump, WithoutAFlagItIsThePumpAlone) {
  OperatorPump inner(false, false);
  CancelWakingPump wake(&inner, nullptr);
  EXPECT_EQ(wake.Bound(1000), 1000u);
  EXPECT_EQ(wake.WaitForWork(nullptr, 0, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(wake.HasCancelButton());
}

}  // namespace
}  // namespace quillet
