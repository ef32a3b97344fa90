// ComObject, QueryInterface from a table, the COM boundary, and the class factory's CreateInstance
// and registration placeholders.
#include "framework/com_object.h"

#include <gtest/gtest.h>
#include <ocidl.h>

#include <iterator>
#include <new>
#include <stdexcept>

#include "framework/ole_object_factory.h"
#include "framework/text.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;

// Checks how objects built on the framework's COM templates answer at their edges: interface
// lookup and identity, exceptions turned into HRESULTs, and a class factory's creation and
// registry placeholders. TwoInterfaces is the object that constructs normally, ThrowingObject the
// one that never finishes. Tests plant kUntouched in an out slot before a call, so a null found
// afterwards was written by that call. Reference and module counts are compared too, so each
// reference taken has to be given back.
class TwoInterfaces : public ComObject<IPersist, IOleWindow> {
 public:
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = nullptr;
    return E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
};

// A marker no interface pointer can be, to tell that a refusal wrote null.
void* const kUntouched = reinterpret_cast<void*>(0x1);

TEST(QueryInterfaceFromTable, AnswersTheListedInterfacesAndNamesTheFirstAsIdentity) {
  auto object = Adopt(new TwoInterfaces());
  IUnknown* identity = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
  // Both interfaces derive from IUnknown, so the object has two IUnknown bases and a direct cast
  // would be ambiguous. Going through IPersist picks the first.
  EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IPersist*>(object.Get())))
      << "the first interface of the list is the identity";
  identity->Release();
  for (const IID* iid : {&IID_IPersist, &IID_IOleWindow}) {
    ComPtr<IUnknown> answered;
    ASSERT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(answered.GetAddressOf())),
              S_OK);
    // The pointer answered for IOleWindow has another address than the identity, so it is asked
    // for IUnknown again before comparing.
    ComPtr<IUnknown> back;
    ASSERT_EQ(answered.As(&back), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IUnknown*>(static_cast<IPersist*>(object.Get())));
  }
  // Release returns the count that remains, so this pair reads it: 1 is the reference held by
  // object alone.
  object->AddRef();
  EXPECT_EQ(object->Release(), 1u) << "every answer's reference was given back";
}

TEST(QueryInterfaceFromTable, RefusesOtherInterfacesWithNullAndANullSlotWithEPointer) {
  auto object = Adopt(new TwoInterfaces());
  for (const IID* iid : {&IID_IDispatch, &IID_IOleInPlaceObject, &IID_IPersistStream,
                         &IID_NULL}) {
    void* out = kUntouched;
    EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr) << "a refusal writes null";
  }
  EXPECT_EQ(object->QueryInterface(IID_IPersist, nullptr), E_POINTER);
}

TEST(ComBoundary, TurnsWhatIsThrownIntoAnHresult) {
  EXPECT_EQ(ComBoundary([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  // A standard exception other than bad_alloc gets the general code, not the memory one.
  EXPECT_EQ(ComBoundary([]() -> HRESULT { throw std::length_error("long"); }), E_UNEXPECTED);
  EXPECT_EQ(ComBoundary([] { return S_FALSE; }), S_FALSE) << "an answer passes through";
}

// Stands for a constructor whose allocations (a vector, a string) fail.
class ThrowingObject : public ComObject<IPersist> {
 public:
  // The ComObject base is complete when this throws, so its destructor still runs; the module
  // count test relies on that.
  ThrowingObject() { throw std::bad_alloc(); }
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
};

TEST(CreateComObject, AConstructorThatThrowsIsOutOfMemoryAndLeavesNothingAlive) {
  const LONG before = ModuleLockCount();
  void* out = kUntouched;
  EXPECT_EQ(CreateComObject<ThrowingObject>(nullptr, IID_IPersist, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ModuleLockCount(), before) << "the object that did not finish let the module go";

  auto outer = Adopt(new TwoInterfaces());
  // The call above left null here, so the marker is planted again for the refusal of an outer
  // object.
  out = kUntouched;
  EXPECT_EQ(CreateComObject<TwoInterfaces>(static_cast<IPersist*>(outer.Get()), IID_IUnknown, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
}

HRESULT CreateThrowing(IUnknown*, REFIID, void**) { throw std::bad_alloc(); }

TEST(COleObjectFactory, CreateInstanceAnswersOutOfMemoryForAThrowingObject) {
  const FactoryRegistration none = {nullptr, 0, nullptr, 0};
  COleObjectFactory factory(CLSID_NULL, nullptr, 0, &CreateThrowing, none);
  void* out = kUntouched;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  // Declared after the factory, so its reference goes back before the factory on the stack is
  // destroyed.
  ComPtr<IClassFactory> same;
  EXPECT_EQ(factory.QueryInterface(IID_PPV_ARGS(&same)), S_OK) << "answered from its table";
  EXPECT_EQ(factory.QueryInterface(IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

// A class's own names fill its table's placeholders beside the common ones.
TEST(COleObjectFactory, VariablesHoldTheNamesOfTheClassItself) {
  constexpr RegistryName kNames[] = {{L"VERSIONED_PROGID", "Thing.Name.1"},
                                     {L"INDEPENDENT_PROGID", "Thing.Name"}};
  FactoryRegistration registration = {nullptr, 0, nullptr, 0};
  registration.names = kNames;
  registration.nameCount = std::size(kNames);
  // The trailing dot makes this ProgID differ from both names in kNames, so each expansion shows
  // which source it came from.
  COleObjectFactory factory(CLSID_NULL, "Thing.Name.", 0, &CreateThrowing, registration);
  const RegistryVariables variables = factory.Variables(GUID_NULL);
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"%VERSIONED_PROGID%\\CLSID", L"Thing.Name.1\\CLSID"},
      {L"%INDEPENDENT_PROGID%\\CurVer", L"Thing.Name\\CurVer"},
      {L"%PROGID%", L"Thing.Name."},
      {L"%OTHER%", L"%OTHER%"},
  };
  // A name found in neither source, such as %OTHER%, comes out unchanged with its percent signs.
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandRegistryText(c.text, variables), c.expected) << ToAnsi(c.text);
  }
}

}  // namespace
}  // namespace quillet
