// Reference counting, QueryInterface tables and the module's lock count for our COM objects.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <new>

#include <wrl/client.h>

namespace quillet {

// Every live object and every IClassFactory::LockServer(TRUE) holds the module; DllCanUnloadNow
// answers S_OK only when nothing does.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// Runs body where a COM caller waits for an HRESULT (a method of an interface, a class
// factory, a module entry point), so that no C++ exception leaves it: running out of memory
// answers E_OUTOFMEMORY, anything else thrown E_UNEXPECTED.
template <typename Body>
HRESULT ComBoundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The thread's last-error value as an HRESULT; E_FAIL when a failed call left none.
inline HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// One row of a QueryInterface table: an interface identifier and how to reach that interface
// from the object. Every QueryInterface of ours answers from such a table.
struct InterfaceEntry {
  const IID* iid;
  void* (*cast)(void* self);
};

template <typename Class, typename Interface>
void* InterfaceCast(void* self) {
  return static_cast<Interface*>(static_cast<Class*>(self));
}

// QueryInterface over a table: on a hit *out gets the interface with one reference added; the
// first row also answers IID_IUnknown, so it names the object's identity. Otherwise *out is
// null and the answer E_NOINTERFACE.
HRESULT QueryInterfaceFromTable(void* self, const InterfaceEntry* entries, size_t count,
                                REFIID riid, void** out);

// A plain (not aggregatable) COM object implementing Interfaces, deleted on its last Release.
// Its QueryInterface table lists Interfaces in order, the first being its identity. Construct
// with new: the object starts with one reference, which the creator owns.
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
    static const InterfaceEntry kInterfaces[] = {
        {&__uuidof(Interfaces), &InterfaceCast<ComObject, Interfaces>}...};
    return QueryInterfaceFromTable(this, kInterfaces, sizeof...(Interfaces), riid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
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

// The class factory's work for a plain ComObject class T: makes one and answers riid from it.
// T cannot be aggregated.
template <typename T>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return ComBoundary([&] { return Adopt(new T())->QueryInterface(riid, out); });
}

}  // namespace quillet
