// COleControl's identity, dispatch and events: construction, QueryInterface and the reference
// counts of aggregation, IDispatch over the type library, connection points and class information.
#include "framework/ole_control.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "framework/com_object.h"
#include "framework/held_quit.h"
#include "framework/scoped_com.h"

namespace quillet {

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
  return static_cast<ULONG>(refs_.fetch_add(1) + 1);
}
STDMETHODIMP_(ULONG) COleControl::Inner::Release() {
  // Judged while this reference still keeps the object, so a hold given back on another thread
  // meanwhile cannot delete it under OnReleasedByHost.
  if (holds_ > 0 && refs_ - holds_ == 1 && !owner_->releasedByHost_) {
    owner_->releasedByHost_ = true;
    owner_->OnReleasedByHost();
  }
  const LONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete owner_;
  return static_cast<ULONG>(left);
}

void COleControl::AddHold() {
  inner_.holds_.fetch_add(1);
  inner_.AddRef();
}

void COleControl::ReleaseHold() {
  inner_.holds_.fetch_sub(1);
  inner_.Release();
}

void COleControl::OnReleasedByHost() {
  eventPoint_.Clear();
  // An outer object that aggregated us is gone with the host's last reference.
  outer_ = &inner_;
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
  // The waits of one call hold a quit the host posts meanwhile for the call as a whole: the host's
  // loop gets it once, as the method returns.
  HeldQuitScope heldQuit;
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

}  // namespace quillet
