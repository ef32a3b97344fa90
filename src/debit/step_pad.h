// StepPad: the PinPad of one debit step, made the way the call's PIN pad access says.
#pragma once

#include "debit/canadian_transaction.h"
#include "pinpad/pin_pad.h"

namespace quillet {

// One per step, as the pad's commands want it: the port is opened and closed by each command.
class StepPad : public PinPad {
 public:
  explicit StepPad(const PinPadAccess& pads) : PinPad(pads.plain, pads.open) {
    SetLinkTimings(pads.timings);
  }
};

}  // namespace quillet
