// COleControl's view and drawing: IViewObject2, the paint of the control's window, repaint
// requests and the container's ambient colours.
#include "framework/ole_control.h"

#include "framework/com_object.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"

namespace quillet {

// ---- ambient properties, drawing and IViewObject2 ----

bool COleControl::GetAmbientProperty(DISPID dispid, VARTYPE type, VARIANT* out) {
  // Overwrites out without freeing it, so it must not own a value on entry. After a false return
  // it is VT_EMPTY and can still be cleared.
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
  // Containers may answer in another type than asked for: a VT_I2 holding 5 reaches a VT_I4 caller
  // as 5. A value that cannot be converted counts as no answer.
  return SUCCEEDED(VariantChangeType(out, value.get(), 0, type));
}

OLE_COLOR COleControl::AmbientBackColor() {
  ScopedVariant v;
  if (GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, VT_I4, v.put())) {
    // The cast keeps the bits: system colour 0x80000005 travels as the negative number -2147483643
    // and comes back unchanged.
    return static_cast<OLE_COLOR>(V_I4(v.get()));
  }
  return GetSysColor(COLOR_WINDOW);
}

COLORREF COleControl::TranslateColor(OLE_COLOR color, HPALETTE palette) {
  COLORREF plain = 0;
  // Turns a system colour index such as 0x80000005 into its present RGB value; a colour that
  // cannot be translated becomes black.
  if (FAILED(OleTranslateColor(color, palette, &plain))) return 0;
  return plain;
}

void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

void COleControl::InvalidateControl() {
  // With a window, Windows will send WM_PAINT. Without one the container draws the control, so its
  // view sink is told to call Draw again.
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
    // No update region is known here, so the whole rectangle is passed as the invalid part too.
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
  // There is a single slot: a new sink replaces the previous one, and null ends the notices.
  viewSink_ = sink;
  return S_OK;
}

STDMETHODIMP COleControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  // Each out pointer is optional, so a caller can ask for just the parts it wants.
  if (aspects) *aspects = viewAspects_;
  if (flags) *flags = viewFlags_;
  if (sink) {
    *sink = viewSink_.Get();
    if (*sink) (*sink)->AddRef();
  }
  return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  // The view reports the same extent as IOleObject, with the same aspect check.
  return GetExtent(aspect, size);
}

// ---- the paint of the control's window ----

void COleControl::OnPaint() {
  ScopedPaintDc paint(window_.get());
  if (!paint) return;
  RECT client;
  GetClientRect(window_.get(), &client);
  // A window procedure is a boundary too: nothing may be thrown through the system's frames.
  ComBoundary([&] {
    // OnDraw gets the full client area for layout and rcPaint for the part that needs repainting,
    // which may be smaller.
    OnDraw(paint.get(), client, paint.paint().rcPaint);
    return S_OK;
  });
}

}  // namespace quillet
