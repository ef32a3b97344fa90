// Helpers shared by the control tests: calling through IDispatch, reading response fields and
// finding the processing dialog.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace quillet::testing {

// A VARIANT argument list owned by the test; cleared on destruction.
class Args {
 public:
  Args() = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  ~Args();
  Args& Bstr(const wchar_t* text);
  Args& I2(short value);
  Args& I4(LONG value);
  Args& R8(double value);
  Args& Raw(const VARIANT& value);  // taken over as it is (the test keeps what it points at)
  // In declared order; DISPPARAMS wants them reversed, which Invoke below does.
  std::vector<VARIANT> values;
};

struct CallResult {
  HRESULT hr;
  VARIANT value;
  UINT argError;
  ~CallResult() { VariantClear(&value); }
  std::string Text() const;  // the BSTR result as 8-bit text
};

// IDispatch::Invoke with positional arguments, as a script engine calls a method.
void Invoke(IDispatch* dispatch, DISPID dispid, const Args& args, CallResult* out,
            WORD flags = DISPATCH_METHOD);

// The "Processing . . ." dialog shown on thread, if any (other test programs show theirs too).
HWND ProcessingDialogOf(DWORD thread);

// Text of the first <name> element of a response document, or "<missing>".
std::string Field(const std::string& document, const std::string& name);

}  // namespace quillet::testing
