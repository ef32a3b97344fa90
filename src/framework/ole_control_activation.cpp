// COleControl's site and activation: IOleObject and its verbs, in-place activation and the
// control's window, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl and property pages.
#include "framework/ole_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/com_object.h"
#include "framework/module_instance.h"
#include "framework/scoped_com.h"

namespace quillet {
namespace {

// Connects a control to its container and carries it between idle, in-place active and UI active.
// The container hands over a site, then DoVerb sends the activating verbs through InPlaceActivate,
// which negotiates with the site, creates or moves the child window and, if asked, claims the user
// interface. InPlaceDeactivate undoes this in reverse, and Close goes through it too. The state
// lives in clientSite_, inPlaceSite_, window_ and uiActive_: a set inPlaceSite_ means the
// container has been told of the activation and is owed the matching OnInPlaceDeactivate.
constexpr wchar_t kWindowClass[] = L"QuilletOleControl";

// Can be called before each window creation: a class that is already registered counts as success.
bool RegisterControlWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(ModuleInstance(), kWindowClass, &wc)) return true;
  // The lookup had wc as its output buffer, so the size is set again before registering.
  wc.cbSize = sizeof wc;
  // DefWindowProcW handles the messages sent during creation; CreateControlWindow installs
  // WindowProc afterwards, once the window can lead back to its object.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  // Another thread may register the class between the lookup and this call, and that serves just
  // as well.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// ---- IOleObject ----

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
  // A null site detaches the control, after which InPlaceActivate fails with E_UNEXPECTED until a
  // new one arrives.
  clientSite_ = site;
  return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_.Get();
  // The caller owns this reference. Without a site the answer is null, still with S_OK.
  if (*site) (*site)->AddRef();
  return S_OK;
}

STDMETHODIMP COleControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP COleControl::Close(DWORD) {
  // Deactivation comes first, so the sinks hear OnClose when the window is already gone.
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
  // The site passed with the verb is a fallback and does not replace one set through
  // SetClientSite.
  if (!clientSite_ && activeSite) clientSite_ = activeSite;
  switch (verb) {
    case OLEIVERB_INPLACEACTIVATE:
      return InPlaceActivate(false);
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(true);
    case OLEIVERB_HIDE:
      // Hiding gives up the user interface but keeps the window and the in-place site, so a later
      // show verb reuses both.
      UIDeactivate();
      if (window_) ShowWindow(window_.get(), SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES:
      return ShowPropertyPages(window_ ? GetParent(window_.get()) : parent);
    default: {
      // An unknown verb runs the primary one, and says so.
      const HRESULT hr = InPlaceActivate(true);
      // OLEOBJ_S_INVALIDVERB is a success code, so a failed activation has to be returned in its
      // place. OLEIVERB_OPEN (-2) has no case above and ends here as well.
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
  // The aspect is checked before the pointer, so an icon aspect with a null size yields
  // DV_E_DVASPECT.
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // This records the size for GetExtent and persistence; an existing window is moved by
  // SetObjectRects instead.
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
  // The holder is created by the first Advise. Until then Unadvise knows no connection and Close
  // has nobody to tell.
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
  // Aspects other than content succeed with no status bits instead of failing.
  if (!status) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? miscStatus_ : 0;
  return S_OK;
}

STDMETHODIMP COleControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- in-place activation ----

HRESULT COleControl::InPlaceActivate(bool uiActivate) {
  // Repeated calls are expected: a control that is already active skips the handshake, takes the
  // container's current rectangles and can move up from in-place to UI active.
  if (!clientSite_) return E_UNEXPECTED;
  if (!inPlaceSite_) {
    Microsoft::WRL::ComPtr<IOleInPlaceSite> site;
    HRESULT hr = clientSite_.As(&site);
    if (FAILED(hr)) return hr;
    // A refusal arrives as S_FALSE, which FAILED would let through, hence the comparison with
    // S_OK.
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
    hr = site->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    // Stored after the container has accepted, so a refused activation leaves nothing for
    // InPlaceDeactivate to report.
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
      // The container has already heard OnInPlaceActivate, so it must hear the matching
      // deactivation before the failure is returned.
      InPlaceDeactivate();
      // Containers have always heard E_FAIL here; the system's reason stays in
      // WindowCreationError() for whoever looks into the object.
      return E_FAIL;
    }
  } else {
    SetObjectRects(&position, &clip);
  }
  // SW_SHOWNA shows the window without activating it; focus is taken below, for UI activation
  // alone. It also brings back a window hidden by OLEIVERB_HIDE.
  ShowWindow(window_.get(), SW_SHOWNA);

  if (!uiActivate || uiActive_) return S_OK;
  // Set before the calls out, so a container that calls back into UIDeactivate meanwhile finds the
  // state it has to undo.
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

// Does nothing when the control is not in-place active, so Close and the failure path of
// InPlaceActivate can call it freely.
STDMETHODIMP COleControl::InPlaceDeactivate() {
  if (!inPlaceSite_) return S_OK;
  // Must precede the resets below, because it still needs frame_, uiWindow_ and inPlaceSite_ for
  // its notices.
  UIDeactivate();
  DestroyControlWindow();
  // Moving the site to a local empties the member first: a nested call from OnInPlaceDeactivate
  // returns at once, while the local keeps the site alive for the call.
  Microsoft::WRL::ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
  frame_.Reset();
  uiWindow_.Reset();
  site->OnInPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP COleControl::UIDeactivate() {
  if (!uiActive_) return S_OK;
  // Cleared before the container is called, so a nested UIDeactivate stops at the check above.
  uiActive_ = false;
  if (uiWindow_) uiWindow_->SetActiveObject(nullptr, nullptr);
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP COleControl::SetObjectRects(LPCRECT posRect, LPCRECT) {
  if (!posRect) return E_POINTER;
  if (window_) {
    // The rectangle is in the parent's client coordinates and becomes position plus size: left 10
    // and right 110 give x 10 and width 100.
    SetWindowPos(window_.get(), nullptr, posRect->left, posRect->top,
                 posRect->right - posRect->left, posRect->bottom - posRect->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

STDMETHODIMP COleControl::ReactivateAndUndo() { return E_NOTIMPL; }
// S_FALSE says the key was not used, so the container goes on handling it.
STDMETHODIMP COleControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP COleControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP COleControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP COleControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP COleControl::EnableModeless(BOOL) { return S_OK; }

// ---- the in-place window ----

bool COleControl::CreateControlWindow(HWND parent, const RECT& position) {
  windowCreationError_ = S_OK;
  if (RegisterControlWindowClass()) {
    window_.reset(CreateWindowExW(0, kWindowClass, nullptr,
                                  WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, position.left,
                                  position.top, position.right - position.left,
                                  position.bottom - position.top, parent, nullptr,
                                  ModuleInstance(), nullptr));
  }
  if (!window_) {
    // Read right after the failure, before another system call can overwrite the last error; it
    // covers a failed class registration too.
    windowCreationError_ = LastErrorResult();
    return false;
  }
  // The object pointer goes in before the procedure, so WindowProc finds its control from the
  // first message it gets.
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

// ---- IOleControl ----

STDMETHODIMP COleControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // The caller must fill in cb; a smaller structure would be written past its end.
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP COleControl::OnMnemonic(MSG*) { return E_NOTIMPL; }

STDMETHODIMP COleControl::OnAmbientPropertyChange(DISPID) {
  // Whichever property changed, a full redraw is requested, since GetAmbientProperty asks the
  // container afresh on each call.
  InvalidateControl();
  return S_OK;
}

STDMETHODIMP COleControl::FreezeEvents(BOOL freeze) {
  // Freezes nest: two freezes and one thaw leave a net count of one.
  freezeCount_ += freeze ? 1 : -1;
  return S_OK;
}

// ---- property pages ----

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // Emptied first, so a failure below leaves the caller a valid list of no pages.
  pages->cElems = 0;
  pages->pElems = nullptr;
  return ComBoundary([&] {
    const std::vector<CLSID> ids = GetPropertyPageIds();
    if (ids.empty()) return S_OK;
    // The caller frees the array with CoTaskMemFree, so it must come from the COM allocator. Two
    // pages take 2 * 16 = 32 bytes.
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
    // A control without pages counts as success and opens no dialog.
    if (ids.empty()) return S_OK;
    ScopedCoMem<OLECHAR> name;
    std::wstring caption;
    // The caption is optional: if the registry has no short name, the frame opens with an empty
    // one.
    if (SUCCEEDED(OleRegGetUserType(clsid_, USERCLASSTYPE_SHORT, name.put())) && name) {
      caption = name.get();
    }
    IUnknown* self = outer_;
    // The call takes an array of objects, here the single element self, and returns when the modal
    // dialog closes.
    return OleCreatePropertyFrame(owner, 0, 0, caption.c_str(), 1, &self,
                                  static_cast<ULONG>(ids.size()), ids.data(),
                                  LOCALE_USER_DEFAULT, 0, nullptr);
  });
}

}  // namespace quillet
