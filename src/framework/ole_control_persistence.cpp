// COleControl's persistence: the property exchange behind IPersistStreamInit and
// IPersistPropertyBag, the version stamp and the state of a new control.
#include "framework/ole_control.h"

#include "framework/com_object.h"

namespace quillet {

// ---- the property exchange ----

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

// ---- IPersist, IPersistStreamInit, IPersistPropertyBag ----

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

}  // namespace quillet
