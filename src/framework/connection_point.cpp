// The event connection point of a control, and the enumerators of connections and points.
#include "framework/connection_point.h"

#include <olectl.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace quillet {
namespace {

// Item policies for the enumerator template: how an item is handed out and let go.
struct ConnectDataItem {
  using Item = CONNECTDATA;
  static void Copy(CONNECTDATA* to, const CONNECTDATA& from) {
    *to = from;
    // The struct copy duplicates only the pointer; this reference belongs to whoever receives the
    // item, a caller of Next or the enumerator itself.
    if (to->pUnk) to->pUnk->AddRef();
  }
  static void Drop(CONNECTDATA& item) {
    if (item.pUnk) item.pUnk->Release();
  }
};

struct ConnectionPointItem {
  using Item = IConnectionPoint*;
  static void Copy(IConnectionPoint** to, IConnectionPoint* const& from) {
    *to = from;
    // There is no null test here, so every point given to CreateConnectionPointEnumerator must be
    // a real object.
    from->AddRef();
  }
  static void Drop(IConnectionPoint*& item) { item->Release(); }
};

// A snapshot enumerator: it holds its own references to the items it was made with.
template <typename Interface, typename Policy>
class Enumerator : public ComObject<Interface> {
 public:
  using Item = typename Policy::Item;

  Enumerator(const std::vector<Item>& items, size_t position) : position_(position) {
    // All slots are allocated before the first reference is taken, so running out of memory here
    // leaves no reference behind.
    items_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) Policy::Copy(&items_[i], items[i]);
  }
  ~Enumerator() override {
    for (Item& item : items_) Policy::Drop(item);
  }

  STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
    // The caller may leave out fetched only when asking for at most one item, since the return
    // code then says whether it came. With three items and position_ at 2, Next(2) hands out one,
    // sets fetched to 1 and answers S_FALSE.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) Policy::Copy(&out[n++], items_[position_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    const size_t left = items_.size() - position_;
    // Clamping keeps position_ at or below the item count, so the subtraction above cannot wrap.
    // At position 2 of 5, Skip(4) moves by 3 to the end and answers S_FALSE.
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The clone copies this snapshot, not the live connections, and continues from the same
    // position. Its starting reference goes to the caller.
    return ComBoundary([&] {
      *out = new Enumerator(items_, position_);
      return S_OK;
    });
  }

 private:
  std::vector<Item> items_;
  size_t position_;
};

using ConnectionEnumerator = Enumerator<IEnumConnections, ConnectDataItem>;
using PointEnumerator = Enumerator<IEnumConnectionPoints, ConnectionPointItem>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
    : container_(container), iid_(iid) {}

// Each returned pointer holds its own reference, so a caller can walk the copy while a sink's code
// advises or unadvises and changes sinks_.
std::vector<Microsoft::WRL::ComPtr<IDispatch>> ConnectionPoint::Sinks() const {
  std::vector<Microsoft::WRL::ComPtr<IDispatch>> out;
  out.reserve(sinks_.size());
  for (const Sink& s : sinks_) out.push_back(s.dispatch);
  return out;
}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** out) {
  static const InterfaceEntry kInterfaces[] = {
      {&IID_IConnectionPoint, &InterfaceCast<ConnectionPoint, IConnectionPoint>},
  };
  return QueryInterfaceFromTable(this, kInterfaces, std::size(kInterfaces), riid, out);
}

// The point has no count of its own: a client that holds it holds the container instead.
// container_ is a bare pointer without a reference, which avoids a cycle that would keep both
// alive.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return container_->AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return container_->Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = container_;
  container_->AddRef();
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  // A sink answers for the event interface itself; a plain IDispatch will do as well, since
  // events are delivered through IDispatch::Invoke by DISPID.
  Microsoft::WRL::ComPtr<IDispatch> dispatch;
  // The pointer obtained for iid_ is kept as an IDispatch, so iid_ must name an interface that can
  // be called as one.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(dispatch.GetAddressOf()))) &&
      FAILED(sink->QueryInterface(IID_PPV_ARGS(&dispatch)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  return ComBoundary([&] {
    // Storing comes before the cookie is handed out and advanced: if the list cannot grow, the
    // caller keeps cookie 0 and nextCookie_ is unchanged. The stored copy of dispatch holds the
    // connection's reference.
    sinks_.push_back(Sink{nextCookie_, dispatch});
    *cookie = nextCookie_++;
    return S_OK;
  });
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(),
                         [cookie](const Sink& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // The sink is let go only once the list is whole again: its last Release may run code that
  // unadvises another connection of this point.
  Microsoft::WRL::ComPtr<IDispatch> gone = std::move(it->dispatch);
  sinks_.erase(it);
  return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return ComBoundary([&] {
    // These entries borrow their pointers from sinks_; the enumerator takes its own references as
    // it copies them. If creating it fails, there is nothing to release here.
    std::vector<CONNECTDATA> items;
    for (const Sink& s : sinks_) items.push_back(CONNECTDATA{s.dispatch.Get(), s.cookie});
    *out = new ConnectionEnumerator(items, 0);
    return S_OK;
  });
}

HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, size_t count,
                                        IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The temporary vector only borrows the pointers, and the enumerator adds a reference to each,
  // so the caller's array need not outlive this call. A count of 0 gives an enumerator whose
  // Next(1) answers S_FALSE.
  return ComBoundary([&] {
    *out = new PointEnumerator(std::vector<IConnectionPoint*>(points, points + count), 0);
    return S_OK;
  });
}

}  // namespace quillet
