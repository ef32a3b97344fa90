// COleControl: the base of an ActiveX control, with everything a container needs to site,
// activate, draw, persist and call it, and the events it fires back.
#include "framework/ole_control.h"

#include <algorithm>
#include <new>
#include <string>

#include "framework/com_object.h"
#include "framework/module_instance.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"

namespace quillet {
namespace {

constexpr wchar_t kWindowClass[] = L"QuilletOleControl";

// A new control is 100 by 50 pixels at 96 dpi, kept in HIMETRIC (0.01 mm) units.
constexpr LONG kDefaultExtentX = 2646;
constexpr LONG kDefaultExtentY = 1323;

bool RegisterControlWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(ModuleInstance(), kWindowClass, &wc)) return true;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// ---- construction, identity and reference counting ----

COleControl::COleControl(IUnknown* outer, const CLSID& clsid, TypeLibrary& typeLibrary,
                         DWORD miscStatus)
    : inner_(this),
      outer_(outer ? outer : &inner_),
      clsid_(clsid),
      typeLibrary_(typeLibrary),
      miscStatus_(miscStatus),
      eventPoint_(static_cast<IConnectionPointContainer*>(this), IID_NULL),
      extent_{kDefaultExtentX, kDefaultExtentY} {
  LockModule();
}

COleControl::~COleControl() {
  DestroyControlWindow();
  eventPoint_.Clear();
  UnlockModule();
}

void COleControl::InitializeIIDs(const IID* dispatchIid, const IID* eventIid) {
  dispatchIid_ = *dispatchIid;
  eventIid_ = *eventIid;
  eventPoint_.SetInterface(eventIid_);
}

STDMETHODIMP COleControl::QueryInterface(REFIID riid, void** out) {
  return outer_->QueryInterface(riid, out);
}
STDMETHODIMP_(ULONG) COleControl::AddRef() { return outer_->AddRef(); }
STDMETHODIMP_(ULONG) COleControl::Release() { return outer_->Release(); }

STDMETHODIMP COleControl::Inner::QueryInterface(REFIID riid, void** out) {
  return owner_->InternalQueryInterface(riid, out);
}
STDMETHODIMP_(ULONG) COleControl::Inner::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}
STDMETHODIMP_(ULONG) COleControl::Inner::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete owner_;
  return static_cast<ULONG>(left);
}

void* COleControl::InnerUnknownOf(void* self) { return &static_cast<COleControl*>(self)->inner_; }

HRESULT COleControl::InternalQueryInterface(REFIID riid, void** out) {
  using C = COleControl;
  static const InterfaceEntry kInterfaces[] = {
      // The inner unknown is the object's identity, aggregated or not.
      {&IID_IUnknown, &InnerUnknownOf},
      {&IID_IDispatch, &InterfaceCast<C, IDispatch>},
      {&IID_IOleObject, &InterfaceCast<C, IOleObject>},
      {&IID_IOleWindow, &InterfaceCast<C, IOleInPlaceObject>},
      {&IID_IOleInPlaceObject, &InterfaceCast<C, IOleInPlaceObject>},
      {&IID_IOleInPlaceActiveObject, &InterfaceCast<C, IOleInPlaceActiveObject>},
      {&IID_IOleControl, &InterfaceCast<C, IOleControl>},
      {&IID_IViewObject, &InterfaceCast<C, IViewObject2>},
      {&IID_IViewObject2, &InterfaceCast<C, IViewObject2>},
      {&IID_IPersist, &InterfaceCast<C, IPersistStreamInit>},
      {&IID_IPersistStreamInit, &InterfaceCast<C, IPersistStreamInit>},
      {&IID_IPersistPropertyBag, &InterfaceCast<C, IPersistPropertyBag>},
      {&IID_ISpecifyPropertyPages, &InterfaceCast<C, ISpecifyPropertyPages>},
      {&IID_IConnectionPointContainer, &InterfaceCast<C, IConnectionPointContainer>},
      {&IID_IProvideClassInfo, &InterfaceCast<C, IProvideClassInfo2>},
      {&IID_IProvideClassInfo2, &InterfaceCast<C, IProvideClassInfo2>},
  };
  // The control's dispatch interface is a dispinterface, which IDispatch itself answers.
  const bool dispatchInterface = riid == dispatchIid_ && dispatchIid_ != IID_NULL;
  return QueryInterfaceFromTable(this, kInterfaces, std::size(kInterfaces),
                                 dispatchInterface ? IID_IDispatch : riid, out);
}

// ---- IDispatch ----

STDMETHODIMP COleControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP COleControl::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return typeLibrary_.GetTypeInfo(dispatchIid_, lcid, out);
}

STDMETHODIMP COleControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                        DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  Microsoft::WRL::ComPtr<ITypeInfo> info;
  const HRESULT hr = typeLibrary_.GetTypeInfo(dispatchIid_, lcid, &info);
  if (FAILED(hr)) return hr;
  return info->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP COleControl::Invoke(DISPID dispid, REFIID riid, LCID, WORD flags,
                                 DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                 UINT* argError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  size_t count = 0;
  const DispatchEntry* table = GetDispatchTable(&count);
  const DispatchEntry* entry = FindDispatchEntry(table, count, dispid);
  if (!entry) return DISP_E_MEMBERNOTFOUND;
  // A method may release the last outside reference (a host tearing down from a handler).
  Microsoft::WRL::ComPtr<IUnknown> keepAlive(outer_);
  return ComBoundary(
      [&] { return InvokeDispatchEntry(this, *entry, flags, params, result, argError); });
}

// ---- events ----

void COleControl::FireEvent(DISPID dispid, VARIANT* args, UINT count) {
  Microsoft::WRL::ComPtr<IUnknown> keepAlive(outer_);
  // Called from window messages as well as from methods: without memory for the copies the
  // event is not delivered, and nothing is thrown at the caller.
  ComBoundary([&] {
    // Sinks take arguments in reverse order, as DISPPARAMS lays them out.
    std::vector<VARIANT> reversed(args, args + count);
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, count, 0};
    for (const auto& sink : eventPoint_.Sinks()) {
      ScopedVariant ignored;
      sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                   ignored.put(), nullptr, nullptr);
    }
    return S_OK;
  });
}

STDMETHODIMP COleControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  IConnectionPoint* const all[] = {&eventPoint_};
  return CreateConnectionPointEnumerator(all, std::size(all), points);
}

STDMETHODIMP COleControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (riid != eventIid_ || riid == IID_NULL) return CONNECT_E_NOCONNECTION;
  *point = &eventPoint_;
  eventPoint_.AddRef();
  return S_OK;
}

STDMETHODIMP COleControl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return typeLibrary_.GetTypeInfo(clsid_, LOCALE_USER_DEFAULT, info);
}

STDMETHODIMP COleControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = eventIid_;
  return S_OK;
}

// ---- ambient properties and drawing ----

bool COleControl::GetAmbientProperty(DISPID dispid, VARTYPE type, VARIANT* out) {
  VariantInit(out);
  if (!clientSite_) return false;
  Microsoft::WRL::ComPtr<IDispatch> ambient;
  if (FAILED(clientSite_.As(&ambient))) return false;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ScopedVariant value;
  if (FAILED(ambient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                             value.put(), nullptr, nullptr))) {
    return false;
  }
  return SUCCEEDED(VariantChangeType(out, value.get(), 0, type));
}

OLE_COLOR COleControl::AmbientBackColor() {
  ScopedVariant v;
  if (GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, VT_I4, v.put())) {
    return static_cast<OLE_COLOR>(V_I4(v.get()));
  }
  return GetSysColor(COLOR_WINDOW);
}

COLORREF COleControl::TranslateColor(OLE_COLOR color, HPALETTE palette) {
  COLORREF plain = 0;
  if (FAILED(OleTranslateColor(color, palette, &plain))) return 0;
  return plain;
}

void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

void COleControl::InvalidateControl() {
  if (window_) {
    InvalidateRect(window_.get(), nullptr, TRUE);
  } else if (viewSink_) {
    viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

STDMETHODIMP COleControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc,
                               LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                               ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!drawDc || !bounds) return E_INVALIDARG;
  const RECT rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  return ComBoundary([&] {
    OnDraw(drawDc, rect, rect);
    return S_OK;
  });
}

STDMETHODIMP COleControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                      LOGPALETTE** colors) {
  if (!colors) return E_POINTER;
  *colors = nullptr;
  return S_FALSE;
}

STDMETHODIMP COleControl::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COleControl::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP COleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  viewAspects_ = aspects;
  viewFlags_ = flags;
  viewSink_ = sink;
  return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = viewAspects_;
  if (flags) *flags = viewFlags_;
  if (sink) {
    *sink = viewSink_.Get();
    if (*sink) (*sink)->AddRef();
  }
  return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// ---- the in-place window ----

bool COleControl::CreateControlWindow(HWND parent, const RECT& position) {
  if (!RegisterControlWindowClass()) return false;
  window_.reset(CreateWindowExW(0, kWindowClass, nullptr,
                                WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, position.left,
                                position.top, position.right - position.left,
                                position.bottom - position.top, parent, nullptr, ModuleInstance(),
                                nullptr));
  if (!window_) return false;
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  return true;
}

void COleControl::DestroyControlWindow() {
  if (!window_) return;
  // The window no longer leads to us, so nothing it hears while it goes reaches this object.
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  window_.reset();
}

LRESULT CALLBACK COleControl::WindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  auto* control = reinterpret_cast<COleControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      control->OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // OnDraw fills the whole control
    case WM_NCDESTROY:
      // Destroyed by someone else (its parent went): let the handle go without closing it.
      control->window_.release();
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void COleControl::OnPaint() {
  ScopedPaintDc paint(window_.get());
  if (!paint) return;
  RECT client;
  GetClientRect(window_.get(), &client);
  // A window procedure is a boundary too: nothing may be thrown through the system's frames.
  ComBoundary([&] {
    OnDraw(paint.get(), client, paint.paint().rcPaint);
    return S_OK;
  });
}

// ---- IOleObject ----

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
  clientSite_ = site;
  return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_.Get();
  if (*site) (*site)->AddRef();
  return S_OK;
}

STDMETHODIMP COleControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP COleControl::Close(DWORD) {
  InPlaceDeactivate();
  if (adviseHolder_) adviseHolder_->SendOnClose();
  return S_OK;
}

STDMETHODIMP COleControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

STDMETHODIMP COleControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP COleControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                                 LPCRECT) {
  if (!clientSite_ && activeSite) clientSite_ = activeSite;
  switch (verb) {
    case OLEIVERB_INPLACEACTIVATE:
      return InPlaceActivate(false);
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(true);
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (window_) ShowWindow(window_.get(), SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES:
      return ShowPropertyPages(window_ ? GetParent(window_.get()) : parent);
    default: {
      // An unknown verb runs the primary one, and says so.
      const HRESULT hr = InPlaceActivate(true);
      return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
    }
  }
}

STDMETHODIMP COleControl::EnumVerbs(IEnumOLEVERB** verbs) {
  return OleRegEnumVerbs(clsid_, verbs);
}

STDMETHODIMP COleControl::Update() { return S_OK; }
STDMETHODIMP COleControl::IsUpToDate() { return S_OK; }

STDMETHODIMP COleControl::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

STDMETHODIMP COleControl::GetUserType(DWORD form, LPOLESTR* type) {
  return OleRegGetUserType(clsid_, form, type);
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  extent_ = *size;
  return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP COleControl::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!adviseHolder_) {
    const HRESULT hr = CreateOleAdviseHolder(&adviseHolder_);
    if (FAILED(hr)) return hr;
  }
  return adviseHolder_->Advise(sink, connection);
}

STDMETHODIMP COleControl::Unadvise(DWORD connection) {
  if (!adviseHolder_) return OLE_E_NOCONNECTION;
  return adviseHolder_->Unadvise(connection);
}

STDMETHODIMP COleControl::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  if (!adviseHolder_) return E_FAIL;
  return adviseHolder_->EnumAdvise(advise);
}

STDMETHODIMP COleControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? miscStatus_ : 0;
  return S_OK;
}

STDMETHODIMP COleControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

HRESULT COleControl::InPlaceActivate(bool uiActivate) {
  if (!clientSite_) return E_UNEXPECTED;
  if (!inPlaceSite_) {
    Microsoft::WRL::ComPtr<IOleInPlaceSite> site;
    HRESULT hr = clientSite_.As(&site);
    if (FAILED(hr)) return hr;
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
    hr = site->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    inPlaceSite_ = site;
  }
  HWND parent = nullptr;
  HRESULT hr = inPlaceSite_->GetWindow(&parent);
  if (FAILED(hr)) return hr;
  RECT position = {};
  RECT clip = {};
  OLEINPLACEFRAMEINFO frameInfo = {};
  frameInfo.cb = sizeof frameInfo;
  frame_.Reset();
  uiWindow_.Reset();
  hr = inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position, &clip, &frameInfo);
  if (FAILED(hr)) return hr;
  if (!window_) {
    if (!CreateControlWindow(parent, position)) {
      InPlaceDeactivate();
      return E_FAIL;
    }
  } else {
    SetObjectRects(&position, &clip);
  }
  ShowWindow(window_.get(), SW_SHOWNA);

  if (!uiActivate || uiActive_) return S_OK;
  uiActive_ = true;
  inPlaceSite_->OnUIActivate();
  auto* active = static_cast<IOleInPlaceActiveObject*>(this);
  if (frame_) frame_->SetActiveObject(active, nullptr);
  if (uiWindow_) uiWindow_->SetActiveObject(active, nullptr);
  SetFocus(window_.get());
  return S_OK;
}

// ---- IOleInPlaceObject, IOleInPlaceActiveObject ----

STDMETHODIMP COleControl::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_.get();
  return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP COleControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP COleControl::InPlaceDeactivate() {
  if (!inPlaceSite_) return S_OK;
  UIDeactivate();
  DestroyControlWindow();
  Microsoft::WRL::ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
  frame_.Reset();
  uiWindow_.Reset();
  site->OnInPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP COleControl::UIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  if (uiWindow_) uiWindow_->SetActiveObject(nullptr, nullptr);
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP COleControl::SetObjectRects(LPCRECT posRect, LPCRECT) {
  if (!posRect) return E_POINTER;
  if (window_) {
    SetWindowPos(window_.get(), nullptr, posRect->left, posRect->top,
                 posRect->right - posRect->left, posRect->bottom - posRect->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

STDMETHODIMP COleControl::ReactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP COleControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP COleControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP COleControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP COleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP COleControl::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl ----

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP COleControl::OnMnemonic(MSG*) { return E_NOTIMPL; }

STDMETHODIMP COleControl::OnAmbientPropertyChange(DISPID) {
  InvalidateControl();
  return S_OK;
}

STDMETHODIMP COleControl::FreezeEvents(BOOL freeze) {
  freezeCount_ += freeze ? 1 : -1;
  return S_OK;
}

// ---- persistence ----

bool COleControl::ExchangeVersion(PropExchange* px, DWORD version, bool convert) {
  LONG stamp = static_cast<LONG>(version);
  if (!px->ExchangeLong(L"_Version", stamp, static_cast<LONG>(version))) return false;
  if (px->IsLoading()) {
    versionLoaded_ = static_cast<DWORD>(stamp);
    // Nothing older needs translating; after conversion the control is at our version.
    if (convert && versionLoaded_ < version) versionLoaded_ = version;
  }
  return true;
}

void COleControl::DoPropExchange(PropExchange* px) {
  LONG cx = extent_.cx;
  LONG cy = extent_.cy;
  if (!px->ExchangeLong(L"_ExtentX", cx, kDefaultExtentX)) return;
  if (!px->ExchangeLong(L"_ExtentY", cy, kDefaultExtentY)) return;
  if (px->IsLoading()) extent_ = SIZEL{cx, cy};
}

void COleControl::OnResetState() { extent_ = SIZEL{kDefaultExtentX, kDefaultExtentY}; }

template <typename Exchanger>
HRESULT COleControl::Exchange(Exchanger* px) {
  const HRESULT hr = ComBoundary([&] {
    DoPropExchange(px);
    return S_OK;
  });
  return FAILED(hr) ? hr : px->Status();
}

STDMETHODIMP COleControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// Nothing a container can change is persisted beyond the stamp and the extent, which the
// container itself sets; a control is never dirty.
STDMETHODIMP COleControl::IsDirty() { return S_FALSE; }

STDMETHODIMP COleControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  StreamPropExchange px(stream, true);
  return Exchange(&px);
}

STDMETHODIMP COleControl::Save(LPSTREAM stream, BOOL) {
  if (!stream) return E_POINTER;
  StreamPropExchange px(stream, false);
  return Exchange(&px);
}

STDMETHODIMP COleControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // Count what a save writes, by saving into a stream that only measures.
  Microsoft::WRL::ComPtr<IStream> measure;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &measure);
  if (FAILED(hr)) return hr;
  hr = Save(measure.Get(), FALSE);
  if (FAILED(hr)) return hr;
  const LARGE_INTEGER zero = {};
  return measure->Seek(zero, STREAM_SEEK_CUR, size);
}

STDMETHODIMP COleControl::InitNew() {
  return ComBoundary([&] {
    OnResetState();
    return S_OK;
  });
}

STDMETHODIMP COleControl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  BagPropExchange px(bag, log, true);
  return Exchange(&px);
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  BagPropExchange px(bag, nullptr, false);
  return Exchange(&px);
}

// ---- property pages ----

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  return ComBoundary([&] {
    const std::vector<CLSID> ids = GetPropertyPageIds();
    if (ids.empty()) return S_OK;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(ids.size() * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), pages->pElems);
    pages->cElems = static_cast<ULONG>(ids.size());
    return S_OK;
  });
}

HRESULT COleControl::ShowPropertyPages(HWND owner) {
  return ComBoundary([&] {
    std::vector<CLSID> ids = GetPropertyPageIds();
    if (ids.empty()) return S_OK;
    ScopedCoMem<OLECHAR> name;
    std::wstring caption;
    if (SUCCEEDED(OleRegGetUserType(clsid_, USERCLASSTYPE_SHORT, name.put())) && name) {
      caption = name.get();
    }
    IUnknown* self = outer_;
    return OleCreatePropertyFrame(owner, 0, 0, caption.c_str(), 1, &self,
                                  static_cast<ULONG>(ids.size()), ids.data(),
                                  LOCALE_USER_DEFAULT, 0, nullptr);
  });
}

}  // namespace quillet
