// TestControl: the smallest control over COleControl, for the framework's own tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/ole_control.h"

namespace quillet::testing {

// Identifiers of its own, which no registry and no type library knows.
inline constexpr CLSID kTestControlClsid = {
    0x5e4f1a10, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x01}};
inline constexpr IID kTestDispatchIid = {
    0x5e4f1a10, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x02}};
inline constexpr IID kTestEventsIid = {
    0x5e4f1a10, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x03}};

// One method, Echo (DISPID 1), one event (DISPID 1, a string) and no property pages. With
// throwing set, every hook the framework calls into (the method, the page list, drawing,
// the property exchange, the reset) throws std::bad_alloc, as a failed allocation would.
// Made through CreateInstance, like a factory makes a control.
class TestControl : public COleControl {
 public:
  explicit TestControl(IUnknown* outer = nullptr);

  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    return CreateObject<TestControl>(outer, riid, out);
  }

  short Echo(short value);
  void FireText(const std::string& text);

  bool throwing = false;

 protected:
  const DispatchEntry* GetDispatchTable(size_t* count) const override;
  std::vector<CLSID> GetPropertyPageIds() const override;
  void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;
  void DoPropExchange(PropExchange* px) override;
  void OnResetState() override;

 private:
  void ThrowIfAsked() const;
};

// A control whose constructor fails the way a failed allocation in it would.
class UnconstructibleControl : public TestControl {
 public:
  explicit UnconstructibleControl(IUnknown* outer = nullptr);
};

}  // namespace quillet::testing
