// Fake COM objects for a control under test: event sinks and client sites that fail on surprises.
#include "tests/support/com_test_objects.h"

#include <gtest/gtest.h>
#include <olectl.h>

#include "framework/text.h"

namespace quillet::testing {

HRESULT UnexpectedCall(const char* method) {
  ADD_FAILURE() << method << " was called, and no test expects it";
  return E_NOTIMPL;
}

// Every IOleClientSite method of these sites is a surprise: a control keeps its site, and
// only an in-place site hears from it, through IOleInPlaceSite.
#define QUILLET_UNEXPECTED_CLIENT_SITE(Class)                                                \
  STDMETHODIMP Class::SaveObject() { return UnexpectedCall(#Class "::SaveObject"); }         \
  STDMETHODIMP Class::GetMoniker(DWORD, DWORD, IMoniker** moniker) {                         \
    if (moniker) *moniker = nullptr;                                                         \
    return UnexpectedCall(#Class "::GetMoniker");                                            \
  }                                                                                          \
  STDMETHODIMP Class::GetContainer(IOleContainer** container) {                              \
    if (container) *container = nullptr;                                                     \
    return UnexpectedCall(#Class "::GetContainer");                                          \
  }                                                                                          \
  STDMETHODIMP Class::ShowObject() { return UnexpectedCall(#Class "::ShowObject"); }         \
  STDMETHODIMP Class::OnShowWindow(BOOL) { return UnexpectedCall(#Class "::OnShowWindow"); } \
  STDMETHODIMP Class::RequestNewObjectLayout() {                                             \
    return UnexpectedCall(#Class "::RequestNewObjectLayout");                                \
  }

// Each class derives from IOleClientSite separately and so needs its own six definitions. The
// stringised class name goes into the failure text, for example "PlainSite::SaveObject", which
// tells a test with several sites which one was called.
QUILLET_UNEXPECTED_CLIENT_SITE(PlainSite)
QUILLET_UNEXPECTED_CLIENT_SITE(AmbientSite)
QUILLET_UNEXPECTED_CLIENT_SITE(InPlaceSite)
#undef QUILLET_UNEXPECTED_CLIENT_SITE

// ---- RecordingSink ----

STDMETHODIMP RecordingSink::GetTypeInfoCount(UINT* count) {
  // Set before the failure is reported, so a caller that ignores E_NOTIMPL does not go on with an
  // uninitialised count.
  if (count) *count = 0;
  return UnexpectedCall("RecordingSink::GetTypeInfoCount");
}
STDMETHODIMP RecordingSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return UnexpectedCall("RecordingSink::GetTypeInfo");
}
STDMETHODIMP RecordingSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return UnexpectedCall("RecordingSink::GetIDsOfNames");
}

// Expected: this is how an event arrives.
STDMETHODIMP RecordingSink::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT*, EXCEPINFO*, UINT*) {
  // The order of the tests matters: params is checked before cArgs, and cArgs before rgvarg[0], so
  // a null or empty argument list is never read. The flags must equal DISPATCH_METHOD exactly;
  // combined with DISPATCH_PROPERTYGET (1 | 2 = 3) the event counts as bad.
  const bool good = flags == DISPATCH_METHOD && params && params->cArgs == 1 &&
                    params->cNamedArgs == 0 && V_VT(&params->rgvarg[0]) == VT_BSTR;
  // Good and bad events alike are stored in order of arrival and answered with S_OK, so the
  // control cannot tell them apart and only the recorded text shows the difference.
  events.push_back({dispid, good ? BstrToAnsi(V_BSTR(&params->rgvarg[0])) : "<bad arguments>"});
  return S_OK;
}

// ---- AmbientSite ----

STDMETHODIMP AmbientSite::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return UnexpectedCall("AmbientSite::GetTypeInfoCount");
}
STDMETHODIMP AmbientSite::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return UnexpectedCall("AmbientSite::GetTypeInfo");
}
STDMETHODIMP AmbientSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return UnexpectedCall("AmbientSite::GetIDsOfNames");
}

// Expected: the control reads its background colour here when it draws.
STDMETHODIMP AmbientSite::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS*,
                                 VARIANT* result, EXCEPINFO*, UINT*) {
  // The flag is tested as a bit here, since a caller may combine DISPATCH_PROPERTYGET with
  // DISPATCH_METHOD when it reads a property.
  if (dispid != DISPID_AMBIENT_BACKCOLOR || !(flags & DISPATCH_PROPERTYGET) || !result) {
    UnexpectedCall("AmbientSite::Invoke for anything but reading DISPID_AMBIENT_BACKCOLOR");
    // Replaces the E_NOTIMPL of UnexpectedCall with the code IDispatch defines for an unknown
    // member.
    return DISP_E_MEMBERNOTFOUND;
  }
  // OLE_COLOR is unsigned and VT_I4 signed, but the cast keeps the bits: 0x80000005 travels as
  // -2147483643 and turns back into the same colour when cast to OLE_COLOR.
  V_VT(result) = VT_I4;
  V_I4(result) = static_cast<LONG>(backColor);
  return S_OK;
}

// ---- InPlaceSite: the calls of in-place activation are expected and recorded ----

STDMETHODIMP InPlaceSite::GetWindow(HWND* out) {
  // Recorded before the pointer check, so calls also lists an attempt that ends in E_POINTER.
  calls.push_back("GetWindow");
  if (!out) return E_POINTER;
  *out = window;
  return S_OK;
}
STDMETHODIMP InPlaceSite::ContextSensitiveHelp(BOOL) {
  return UnexpectedCall("InPlaceSite::ContextSensitiveHelp");
}
STDMETHODIMP InPlaceSite::CanInPlaceActivate() {
  // S_OK gives permission to activate; S_FALSE would refuse it.
  calls.push_back("CanInPlaceActivate");
  return S_OK;
}
STDMETHODIMP InPlaceSite::OnInPlaceActivate() {
  calls.push_back("OnInPlaceActivate");
  return S_OK;
}
STDMETHODIMP InPlaceSite::OnUIActivate() {
  calls.push_back("OnUIActivate");
  return S_OK;
}
STDMETHODIMP InPlaceSite::GetWindowContext(IOleInPlaceFrame** frame,
                                           IOleInPlaceUIWindow** document, LPRECT posRect,
                                           LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo) {
  calls.push_back("GetWindowContext");
  // All five pointers are checked before the first write, so a refused call leaves the caller's
  // variables untouched.
  if (!frame || !document || !posRect || !clipRect || !frameInfo) return E_POINTER;
  *frame = nullptr;
  *document = nullptr;
  *posRect = position;
  *clipRect = position;
  frameInfo->fMDIApp = FALSE;
  // With no frame object to offer, the parent window itself is named as the frame window.
  frameInfo->hwndFrame = window;
  frameInfo->haccel = nullptr;
  frameInfo->cAccelEntries = 0;
  return S_OK;
}
STDMETHODIMP InPlaceSite::Scroll(SIZE) { return UnexpectedCall("InPlaceSite::Scroll"); }
STDMETHODIMP InPlaceSite::OnUIDeactivate(BOOL) {
  calls.push_back("OnUIDeactivate");
  return S_OK;
}
STDMETHODIMP InPlaceSite::OnInPlaceDeactivate() {
  calls.push_back("OnInPlaceDeactivate");
  return S_OK;
}
STDMETHODIMP InPlaceSite::DiscardUndoState() {
  return UnexpectedCall("InPlaceSite::DiscardUndoState");
}
STDMETHODIMP InPlaceSite::DeactivateAndUndo() {
  return UnexpectedCall("InPlaceSite::DeactivateAndUndo");
}
STDMETHODIMP InPlaceSite::OnPosRectChange(LPCRECT) {
  return UnexpectedCall("InPlaceSite::OnPosRectChange");
}

}  // namespace quillet::testing
