// COleControl: the base of an ActiveX control, with everything a container needs to site,
// activate, draw, persist and call it, and the events it fires back.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <wrl/client.h>

#include <atomic>
#include <vector>

#include "framework/com_object.h"
#include "framework/connection_point.h"
#include "framework/dispatch_table.h"
#include "framework/prop_exchange.h"
#include "framework/scoped_handle.h"
#include "framework/type_library.h"

namespace quillet {

// A derived control supplies its class identifier, its type library and miscellaneous status,
// names its dispatch and event interfaces with InitializeIIDs in its constructor, and answers
// GetDispatchTable. Objects are made through CreateObject<T>, which also serves aggregation:
// the IUnknown methods of every interface go to the controlling unknown, and the inner
// unknown (InnerUnknown) owns the object. Use on the thread that created the object.
//
// The implementation is split by concern: ole_control.cpp (identity, dispatch, events),
// ole_control_activation.cpp (site, verbs, in-place activation and the window, property
// pages), ole_control_persistence.cpp and ole_control_view.cpp (view and drawing).
class COleControl : public IDispatch,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IViewObject2,
                    public IPersistStreamInit,
                    public IPersistPropertyBag,
                    public ISpecifyPropertyPages,
                    public IConnectionPointContainer,
                    public IProvideClassInfo2 {
 public:
  COleControl(const COleControl&) = delete;
  COleControl& operator=(const COleControl&) = delete;

  // Makes a T (a COleControl) with controlling unknown outer and answers riid from it.
  template <typename T>
  static HRESULT CreateObject(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    T* object = nullptr;
    const HRESULT made = ComBoundary([&] {
      object = new T(outer);
      return S_OK;
    });
    if (FAILED(made)) return made;
    IUnknown* inner = object->InnerUnknown();
    const HRESULT hr = inner->QueryInterface(riid, out);
    inner->Release();
    return hr;
  }

  IUnknown* InnerUnknown() { return &inner_; }
  IUnknown* ControllingUnknown() { return outer_; }
  HWND GetSafeHwnd() const { return window_.get(); }
  bool IsInPlaceActive() const { return inPlaceSite_ != nullptr; }
  bool IsUIActive() const { return uiActive_; }
  // Connection-point sinks connected for the event interface right now.
  size_t EventSinkCount() const { return eventPoint_.Count(); }
  // Why the last in-place activation could not make the control's window: the system's error as
  // an HRESULT, for a trace (the container was answered E_FAIL); S_OK once a window was made.
  HRESULT WindowCreationError() const { return windowCreationError_; }

  // IUnknown: every interface delegates to the controlling unknown.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch, answered from the type library and the dispatch table.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index,
                      HWND parent, LPCRECT posRect) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow, IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT posRect, LPCRECT clipRect) override;
  STDMETHODIMP ReactivateAndUndo() override;

  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
  STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* uiWindow, BOOL frame) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
  STDMETHODIMP OnMnemonic(MSG* msg) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID dispid) override;
  STDMETHODIMP FreezeEvents(BOOL freeze) override;

  // IViewObject, IViewObject2
  STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                    HDC targetDc, HDC drawDc, LPCRECTL bounds, LPCRECTL windowBounds,
                    BOOL(STDMETHODCALLTYPE* proceed)(ULONG_PTR), ULONG_PTR proceedArg) override;
  STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target,
                           HDC targetDc, LOGPALETTE** colors) override;
  STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
  STDMETHODIMP Unfreeze(DWORD freeze) override;
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) override;

  // IPersist, IPersistStreamInit, IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IProvideClassInfo, IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

 protected:
  COleControl(IUnknown* outer, const CLSID& clsid, TypeLibrary& typeLibrary, DWORD miscStatus);
  virtual ~COleControl();

  // Names the control's dispatch interface and its event interface.
  void InitializeIIDs(const IID* dispatchIid, const IID* eventIid);

  virtual const DispatchEntry* GetDispatchTable(size_t* count) const = 0;
  // The property pages the control lists; none unless the control says so.
  virtual std::vector<CLSID> GetPropertyPageIds() const { return {}; }

  // Paints the control into dc: bounds is the control's rectangle, invalid what needs paint.
  virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid);
  // Persistent state. The base exchanges the control's extent.
  virtual void DoPropExchange(PropExchange* px);
  // Back to the state of a new control. The base resets the extent.
  virtual void OnResetState();

  // Saves version, or on load reads the stamp the saver wrote (see GetVersionLoaded). With
  // convert, an older stamp is upgraded: the next save writes version.
  bool ExchangeVersion(PropExchange* px, DWORD version, bool convert = true);
  DWORD GetVersionLoaded() const { return versionLoaded_; }

  // A hold keeps the object alive without being a host's reference: a worker thread that still
  // uses the object takes one on the object's thread before it starts. When the host lets go of
  // its last reference while holds remain, OnReleasedByHost runs there and then, and the object
  // lives on until the last hold is given back. Give a hold back on the object's thread, except
  // when that thread can no longer run anything.
  void AddHold();
  void ReleaseHold();
  // The host has released the object while a hold keeps it: its sinks are let go (no event may
  // reach a host that has let go of the control) and nothing refers to an outer unknown any more.
  virtual void OnReleasedByHost();
  bool IsReleasedByHost() const { return releasedByHost_; }

  // Fires an event to every sink with args in declared order. Sink failures do not stop
  // delivery to the others.
  void FireEvent(DISPID dispid, VARIANT* args, UINT count);

  // The container's ambient properties; a site without them gives the platform's defaults.
  bool GetAmbientProperty(DISPID dispid, VARTYPE type, VARIANT* out);
  OLE_COLOR AmbientBackColor();
  static COLORREF TranslateColor(OLE_COLOR color, HPALETTE palette = nullptr);

  // Asks for a repaint, in the window or through the view advise sink.
  void InvalidateControl();
  // Shows the control's property pages in a modal frame.
  HRESULT ShowPropertyPages(HWND owner);

 private:
  class Inner : public IUnknown {
   public:
    explicit Inner(COleControl* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    COleControl* owner_;
    // Both change on any thread that holds or lets go of the object.
    std::atomic<LONG> refs_{1};
    std::atomic<LONG> holds_{0};
  };

  static void* InnerUnknownOf(void* self);
  HRESULT InternalQueryInterface(REFIID riid, void** out);
  // Runs DoPropExchange for Load, Save and their bag forms; the exchange's status is the answer.
  template <typename Exchanger>
  HRESULT Exchange(Exchanger* px);
  HRESULT InPlaceActivate(bool uiActivate);
  bool CreateControlWindow(HWND parent, const RECT& position);
  void DestroyControlWindow();
  void OnPaint();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // A new control is 100 by 50 pixels at 96 dpi, kept in HIMETRIC (0.01 mm) units.
  static constexpr LONG kDefaultExtentX = 2646;
  static constexpr LONG kDefaultExtentY = 1323;

  Inner inner_;
  IUnknown* outer_;
  CLSID clsid_;
  TypeLibrary& typeLibrary_;
  DWORD miscStatus_;
  IID dispatchIid_ = IID_NULL;
  IID eventIid_ = IID_NULL;
  ConnectionPoint eventPoint_;

  Microsoft::WRL::ComPtr<IOleClientSite> clientSite_;
  Microsoft::WRL::ComPtr<IOleInPlaceSite> inPlaceSite_;
  Microsoft::WRL::ComPtr<IOleInPlaceFrame> frame_;
  Microsoft::WRL::ComPtr<IOleInPlaceUIWindow> uiWindow_;
  Microsoft::WRL::ComPtr<IOleAdviseHolder> adviseHolder_;
  Microsoft::WRL::ComPtr<IAdviseSink> viewSink_;
  DWORD viewAspects_ = 0;
  DWORD viewFlags_ = 0;
  ScopedWindow window_;
  HRESULT windowCreationError_ = S_OK;
  bool uiActive_ = false;
  bool releasedByHost_ = false;
  LONG freezeCount_ = 0;
  SIZEL extent_;
  DWORD versionLoaded_ = 0;
};

}  // namespace quillet
