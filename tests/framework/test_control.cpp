// TestControl: the smallest control over COleControl, for the framework's own tests.
#include "tests/framework/test_control.h"

#include <new>

#include "framework/scoped_com.h"

namespace quillet::testing {
namespace {

// No type library is registered or embedded under this identifier: the framework's tests use
// nothing of it but the dispatch table.
TypeLibrary& TestTypeLibrary() {
  static constexpr GUID kLibId = {
      0x5e4f1a10, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x00}};
  static TypeLibrary library(kLibId, 1, 0);
  return library;
}

}  // namespace

TestControl::TestControl(IUnknown* outer)
    : COleControl(outer, kTestControlClsid, TestTypeLibrary(), 0) {
  InitializeIIDs(&kTestDispatchIid, &kTestEventsIid);
}

void TestControl::ThrowIfAsked() const {
  if (throwing) throw std::bad_alloc();
}

short TestControl::Echo(short value) {
  ThrowIfAsked();
  return value;
}

void TestControl::FireText(const std::string& text) {
  ScopedVariant arg(text);
  FireEvent(1, arg.get(), 1);
}

const DispatchEntry* TestControl::GetDispatchTable(size_t* count) const {
  static constexpr DispatchEntry kTable[] = {DispatchFunction<&TestControl::Echo>(1)};
  *count = std::size(kTable);
  return kTable;
}

std::vector<CLSID> TestControl::GetPropertyPageIds() const {
  ThrowIfAsked();
  return {};
}

void TestControl::OnDraw(HDC, const RECT&, const RECT&) { ThrowIfAsked(); }

void TestControl::DoPropExchange(PropExchange* px) {
  ThrowIfAsked();
  COleControl::DoPropExchange(px);
}

void TestControl::OnResetState() {
  ThrowIfAsked();
  COleControl::OnResetState();
}

UnconstructibleControl::UnconstructibleControl(IUnknown* outer) : TestControl(outer) {
  throw std::bad_alloc();
}

}  // namespace quillet::testing
