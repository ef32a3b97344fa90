// Fake COM objects for a control under test: event sinks and client sites that fail on surprises.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "framework/com_object.h"

namespace quillet::testing {

// Fails the running test: method was called and no test expects it. Answers E_NOTIMPL.
HRESULT UnexpectedCall(const char* method);

// Records every event it receives as (DISPID, first string argument). An event with any
// other argument list is recorded with the text "<bad arguments>", so a test sees it.
// Expected: Invoke (an event). Anything else fails the test.
class RecordingSink : public ComObject<IDispatch> {
 public:
  struct Event {
    DISPID dispid;
    std::string text;
  };
  std::vector<Event> events;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
};

// A client site without ambient properties. No call of IOleClientSite is expected: a control
// only keeps the site until it activates in place.
class PlainSite : public ComObject<IOleClientSite> {
 public:
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;
};

// A client site whose ambient properties are a dispatch interface. Expected: Invoke reading
// DISPID_AMBIENT_BACKCOLOR, answered with backColor. Any other call fails the test.
class AmbientSite : public ComObject<IOleClientSite, IDispatch> {
 public:
  explicit AmbientSite(OLE_COLOR color) : backColor(color) {}
  OLE_COLOR backColor;

  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
};

// A client site that lets the control activate in place inside window, with no frame and no
// document window. Expected, and recorded by name in calls: CanInPlaceActivate,
// OnInPlaceActivate, GetWindow, GetWindowContext (position is the control's rectangle),
// OnUIActivate, OnUIDeactivate and OnInPlaceDeactivate. Any other call fails the test.
class InPlaceSite : public ComObject<IOleClientSite, IOleInPlaceSite> {
 public:
  InPlaceSite(HWND parentWindow, const RECT& rect) : window(parentWindow), position(rect) {}
  HWND window;
  RECT position;
  std::vector<std::string> calls;

  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  STDMETHODIMP GetWindow(HWND* out) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT posRect, LPRECT clipRect,
                                LPOLEINPLACEFRAMEINFO frameInfo) override;
  STDMETHODIMP Scroll(SIZE) override;
  STDMETHODIMP OnUIDeactivate(BOOL) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT) override;
};

}  // namespace quillet::testing
