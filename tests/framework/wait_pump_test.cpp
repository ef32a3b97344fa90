// How the waits hear a cancel: the dialog's Cancel button while it has one, else the cancel flag,
// and how long a pass may sleep without looking at the flag.
#include "framework/wait_pump.h"

#include <gtest/gtest.h>

#include <ostream>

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

}  // namespace
}  // namespace quillet
