// Reference counting, QueryInterface tables and the module's lock count for our COM objects.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <tuple>
#include <utility>

#include <wrl/client.h>

namespace quillet {

// Every live object and every IClassFactory::LockServer(TRUE) holds the module; DllCanUnloadNow
// answers S_OK only when nothing does.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// One row of a QueryInterface table: an interface identifier and how to reach that interface
// from the object. The first row also answers IID_IUnknown.
struct InterfaceEntry {
  const IID* iid;
  void* (*cast)(void* self);
};

template <typename Class, typename Interface>
void* InterfaceCast(void* self) {
  return static_cast<Interface*>(static_cast<Class*>(self));
}

// Looks riid up in the table; on a hit *out gets the interface pointer (not yet AddRef'ed).
HRESULT FindInterface(void* self, const InterfaceEntry* entries, size_t count, REFIID riid,
                      void** out);

// A plain (not aggregatable) COM object implementing Interfaces, deleted on its last Release.
// Construct with new: the object starts with one reference, which the creator owns.
//
//   auto page = quillet::Adopt(new CQuilletPropPage());
template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() { LockModule(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() { UnlockModule(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (Match<Interfaces>(riid, out) || ...);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  template <typename Interface>
  bool Match(REFIID riid, void** out) {
    if (riid != __uuidof(Interface)) return false;
    *out = static_cast<Interface*>(this);
    return true;
  }

  LONG refs_ = 1;
};

// Takes over a reference the caller already owns, such as the one a freshly constructed
// ComObject starts with. (mingw's ComPtr::Attach adds a reference of its own, unlike the
// platform's, so it must not be used for this.)
template <typename T>
Microsoft::WRL::ComPtr<T> Adopt(T* object) {
  Microsoft::WRL::ComPtr<T> owner;
  *owner.GetAddressOf() = object;
  return owner;
}

}  // namespace quillet
