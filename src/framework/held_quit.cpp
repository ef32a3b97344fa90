// The thread's held quit message: its outermost HeldQuitScope, found through a TLS slot.
#include "framework/held_quit.h"

namespace quillet {
namespace {

// One slot for the module's life, holding each thread's outermost open scope (or null). The
// record itself lives on that scope's stack, so a thread that ends leaves nothing behind.
// Nothing here disturbs the thread's last-error value: the waits open and close their scopes,
// and look at them, between system calls whose errors their callers may still read.
class ScopeSlot {
 public:
  ScopeSlot() : index_(::TlsAlloc()) {}
  ~ScopeSlot() {
    if (usable()) ::TlsFree(index_);
  }
  ScopeSlot(const ScopeSlot&) = delete;
  ScopeSlot& operator=(const ScopeSlot&) = delete;

  // Without a slot no scope is ever open, and the pumps post the quit straight back.
  bool usable() const { return index_ != TLS_OUT_OF_INDEXES; }

  HeldQuitScope* Get() const {
    if (!usable()) return nullptr;
    const DWORD lastError = ::GetLastError();
    void* scope = ::TlsGetValue(index_);
    ::SetLastError(lastError);
    return static_cast<HeldQuitScope*>(scope);
  }

  void Set(HeldQuitScope* scope) {
    const DWORD lastError = ::GetLastError();
    ::TlsSetValue(index_, scope);
    ::SetLastError(lastError);
  }

 private:
  const DWORD index_;
};

// Made at its first use, so no other static object can reach it before it exists.
ScopeSlot& Outermost() {
  static ScopeSlot slot;
  return slot;
}

}  // namespace

HeldQuitScope::HeldQuitScope() {
  ScopeSlot& slot = Outermost();
  if (!slot.usable() || slot.Get() != nullptr) return;
  outermost_ = true;
  slot.Set(this);
}

HeldQuitScope::~HeldQuitScope() {
  if (!outermost_) return;
  Outermost().Set(nullptr);
  if (!exitCode_) return;
  const DWORD lastError = ::GetLastError();
  ::PostQuitMessage(*exitCode_);
  ::SetLastError(lastError);
}

bool HoldQuit(int exitCode) {
  HeldQuitScope* scope = Outermost().Get();
  if (scope == nullptr) {
    ::PostQuitMessage(exitCode);
    return false;
  }
  scope->exitCode_ = exitCode;
  return true;
}

bool QuitHeld() {
  const HeldQuitScope* scope = Outermost().Get();
  return scope != nullptr && scope->exitCode_.has_value();
}

}  // namespace quillet
