// Small COM objects the control tests hand to the control: an event sink and a client site.
#include "control/com_test_objects.h"

#include <olectl.h>

#include "framework/text.h"

namespace quillet::testing {

// Answers the control's outgoing COM calls with fixed results a test can inspect. The sink turns a
// dispatched event into an entry in events, which the test reads afterwards. The two sites decline
// monikers and containers, clearing the out pointer before they fail. Ambient property reads
// arrive at AmbientSite's Invoke, whose one answer is the colour given at construction.
STDMETHODIMP RecordingSink::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

STDMETHODIMP RecordingSink::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT*, EXCEPINFO*, UINT*) {
  // The order of the tests matters: params is checked before its fields are read, and the count
  // before rgvarg[0]. A misfit is still recorded, so events grows by one per call.
  const bool good = flags == DISPATCH_METHOD && params && params->cArgs == 1 &&
                    params->cNamedArgs == 0 && V_VT(&params->rgvarg[0]) == VT_BSTR;
  events.push_back({dispid, good ? BstrToAnsi(V_BSTR(&params->rgvarg[0])) : "<bad arguments>"});
  return S_OK;
}

STDMETHODIMP AmbientSite::GetMoniker(DWORD, DWORD, IMoniker** m) {
  *m = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP AmbientSite::GetContainer(IOleContainer** c) {
  *c = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP AmbientSite::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}
STDMETHODIMP AmbientSite::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS*,
                                 VARIANT* result, EXCEPINFO*, UINT*) {
  if (dispid != DISPID_AMBIENT_BACKCOLOR || !(flags & DISPATCH_PROPERTYGET) || !result) {
    return DISP_E_MEMBERNOTFOUND;
  }
  V_VT(result) = VT_I4;
  V_I4(result) = static_cast<LONG>(backColor);
  return S_OK;
}

STDMETHODIMP PlainSite::GetMoniker(DWORD, DWORD, IMoniker** m) {
  *m = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PlainSite::GetContainer(IOleContainer** c) {
  *c = nullptr;
  return E_NOINTERFACE;
}

}  // namespace quillet::testing
