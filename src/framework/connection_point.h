// The event connection point of a control, and the enumerators of connections and points.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <wrl/client.h>

#include <vector>

#include "framework/com_object.h"

namespace quillet {

// The connection point for one outgoing dispinterface. It lives inside its container and
// shares the container's reference count, so it is valid exactly as long as the container.
// Sinks are kept as the dispatch interface they answered for the event IID.
class ConnectionPoint : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  virtual ~ConnectionPoint() = default;

  // The sinks connected now, in the order they were advised; a copy, so a sink may
  // unadvise while it is being called.
  std::vector<Microsoft::WRL::ComPtr<IDispatch>> Sinks() const;
  size_t Count() const { return sinks_.size(); }
  // The outgoing interface, named once by the control before any sink connects.
  void SetInterface(const IID& iid) { iid_ = iid; }
  // Drops every sink (the control is going away). The list is empty before any sink hears
  // its last Release, as in Unadvise.
  void Clear() { std::vector<Sink>().swap(sinks_); }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** out) override;

 private:
  struct Sink {
    DWORD cookie;
    Microsoft::WRL::ComPtr<IDispatch> dispatch;
  };

  IConnectionPointContainer* container_;
  IID iid_;
  DWORD nextCookie_ = 1;
  std::vector<Sink> sinks_;
};

// Answers IEnumConnectionPoints over a fixed list of count points.
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, size_t count,
                                        IEnumConnectionPoints** out);

}  // namespace quillet
