// OwnedControl and TakeBstr: a CQuilletCtrl made as its class factory makes it, and its answers.
#pragma once

#include <string>

#include "control/quillet_ctrl.h"
#include "framework/com_object.h"
#include "framework/scoped_com.h"
#include "framework/text.h"

namespace quillet::testing {

// Owns a control made the way its class factory makes one; ctrl reaches its state and seams.
struct OwnedControl {
  OwnedControl() : ctrl(new CQuilletCtrl()), owner(Adopt(ctrl->InnerUnknown())) {}
  CQuilletCtrl* ctrl;
  Microsoft::WRL::ComPtr<IUnknown> owner;
};

// A method's answer as 8-bit text; the BSTR is freed.
inline std::string TakeBstr(BSTR answer) {
  ScopedBstr owner;
  owner.reset(answer);
  return BstrToAnsi(owner.get());
}

}  // namespace quillet::testing
