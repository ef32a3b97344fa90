// The control's COM surface against COM's own rules: every interface it answers and refuses,
// one identity, reflexive, symmetric and transitive QueryInterface, aggregation, marshalling.
#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "framework/com_object.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;

// Checks the control's COM identity, reference counting, aggregation, event source and
// marshalling, with tests that create it directly through its class's own creation function. Two
// tables drive most of the checks: one lists interfaces that must be answered, the other those
// that must be refused, and loops cross them so that a rule is tried from each answered interface.
// Small helpers create a control, query it and read its reference count, reporting failures
// without stopping the test. For aggregation, a minimal outer object with its own counter shows
// which object each reference lands on.
struct Interface {
  const char* name;
  const IID* iid;
};

// Every interface a host may find on the control.
const Interface kAnswered[] = {
    {"IUnknown", &IID_IUnknown},
    {"IDispatch", &IID_IDispatch},
    {"_DQuillet", &kDQuilletIid},
    {"IOleObject", &IID_IOleObject},
    {"IOleWindow", &IID_IOleWindow},
    {"IOleInPlaceObject", &IID_IOleInPlaceObject},
    {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject},
    {"IOleControl", &IID_IOleControl},
    {"IViewObject", &IID_IViewObject},
    {"IViewObject2", &IID_IViewObject2},
    {"IPersist", &IID_IPersist},
    {"IPersistStreamInit", &IID_IPersistStreamInit},
    {"IPersistPropertyBag", &IID_IPersistPropertyBag},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer},
    {"IProvideClassInfo", &IID_IProvideClassInfo},
    {"IProvideClassInfo2", &IID_IProvideClassInfo2},
};

// Interfaces the control does not implement, which hosts and COM itself ask for. COM asks for
// IMarshal, IStdMarshalInfo and IExternalConnection whenever it marshals an object: refusing
// them is how an object asks for COM's standard marshalling, which the control needs (see
// CoMarshalInterface below). The rest are ways of hosting a control that it does not offer.
const Interface kRefused[] = {
    {"IMarshal", &IID_IMarshal},
    {"IStdMarshalInfo", &IID_IStdMarshalInfo},
    {"IExternalConnection", &IID_IExternalConnection},
    {"IOleDocument", &IID_IOleDocument},
    {"IQuickActivate", &IID_IQuickActivate},
    {"IPersistStorage", &IID_IPersistStorage},
    {"IPersistStream", &IID_IPersistStream},
    {"IDataObject", &IID_IDataObject},
    {"IRunnableObject", &IID_IRunnableObject},
    {"IOleCache", &IID_IOleCache},
    {"IViewObjectEx", &IID_IViewObjectEx},
    {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless},
    {"IPointerInactive", &IID_IPointerInactive},
    {"IObjectSafety", &IID_IObjectSafety},
    {"IConnectionPoint", &IID_IConnectionPoint},
    {"IClassFactory", &IID_IClassFactory},
    {"IPropertyNotifySink", &IID_IPropertyNotifySink},
    {"the event interface _DQuilletEvents", &kDQuilletEventsIid},
    {"IID_NULL", &IID_NULL},
};

// A marker no interface pointer can be, to tell that a refusal wrote null.
void* const kUntouched = reinterpret_cast<void*>(0x1);

// References held on an object right now (AddRef and Release both answer the new count).
ULONG References(IUnknown* object) {
  // Neither call can be dropped: the pair leaves the count as it was, and Release's answer is the
  // number held before the call. With one holder the count goes 1, 2, 1 and the result is 1.
  object->AddRef();
  return object->Release();
}

// The result is typed as IUnknown but holds the pointer for the interface asked for, so later
// calls go through that interface's own QueryInterface. A failure is recorded and leaves the
// result null, which is why callers in loops assert on it before using it.
ComPtr<IUnknown> Ask(IUnknown* from, const Interface& what) {
  ComPtr<IUnknown> out;
  EXPECT_EQ(from->QueryInterface(*what.iid, reinterpret_cast<void**>(out.GetAddressOf())), S_OK)
      << what.name;
  return out;
}

// COM promises a stable pointer only for IUnknown, so two interface pointers belong to the same
// object exactly when their IUnknown answers compare equal. Comparing the interface pointers
// themselves would prove nothing.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
  return identity;
}

// The null first argument makes a control that is not aggregated. GetAddressOf lets the ComPtr
// take over the reference the call returns, so the control goes when the last ComPtr does. On
// failure the result is null.
ComPtr<IUnknown> NewControl() {
  ComPtr<IUnknown> control;
  EXPECT_EQ(CQuilletCtrl::CreateInstance(nullptr, IID_IUnknown,
                                         reinterpret_cast<void**>(control.GetAddressOf())),
            S_OK);
  return control;
}

TEST(QueryInterface, EveryInterfaceLeadsToOneIdentity) {
  ComPtr<IUnknown> control = NewControl();
  ASSERT_TRUE(control);
  const ComPtr<IUnknown> identity = IdentityOf(control.Get());
  EXPECT_EQ(identity.Get(), control.Get()) << "the unknown the factory gave is the identity";
  for (const Interface& i : kAnswered) {
    ComPtr<IUnknown> pointer = Ask(control.Get(), i);
    ASSERT_TRUE(pointer) << i.name;
    EXPECT_EQ(IdentityOf(pointer.Get()).Get(), identity.Get())
        << "IUnknown from " << i.name << " is the same object";
  }
}

// From every interface, every other is there (symmetric and transitive), itself included
// (reflexive), and each answer leads back to the same object.
TEST(QueryInterface, IsReflexiveSymmetricAndTransitive) {
  ComPtr<IUnknown> control = NewControl();
  const ComPtr<IUnknown> identity = IdentityOf(control.Get());
  for (const Interface& from : kAnswered) {
    ComPtr<IUnknown> start = Ask(control.Get(), from);
    ASSERT_TRUE(start) << from.name;
    for (const Interface& to : kAnswered) {
      // Declared inside the loop so that it starts empty on each pass: GetAddressOf does not
      // release what a ComPtr already holds.
      ComPtr<IUnknown> reached;
      ASSERT_EQ(start->QueryInterface(*to.iid, reinterpret_cast<void**>(reached.GetAddressOf())),
                S_OK)
          << to.name << " from " << from.name;
      ComPtr<IUnknown> back;
      ASSERT_EQ(reached->QueryInterface(*from.iid, reinterpret_cast<void**>(back.GetAddressOf())),
                S_OK)
          << from.name << " back from " << to.name;
      EXPECT_EQ(IdentityOf(back.Get()).Get(), identity.Get()) << from.name << " -> " << to.name;
    }
  }
}

TEST(QueryInterface, AnAnswerCarriesOneReferenceOfItsOwn) {
  ComPtr<IUnknown> control = NewControl();
  for (const Interface& i : kAnswered) {
    // Measured afresh for each interface, always through the control's IUnknown, so an interface
    // that kept a count of its own would show up as no change here.
    const ULONG before = References(control.Get());
    void* out = nullptr;
    ASSERT_EQ(control->QueryInterface(*i.iid, &out), S_OK) << i.name;
    EXPECT_EQ(References(control.Get()), before + 1) << i.name;
    // The cast holds for each entry because every COM interface's method table begins with
    // IUnknown's. Releasing through the answered pointer, not through the control, shows that both
    // reach the same count.
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(References(control.Get()), before) << i.name << ": released";
  }
}

TEST(QueryInterface, RefusalsWriteNullAndAnswerENoInterfaceFromEveryInterface) {
  ComPtr<IUnknown> control = NewControl();
  // Taken once, before the loops, and compared after them, when each starting pointer has been
  // released. A single reference leaked by any refusal would leave the final count higher.
  const ULONG before = References(control.Get());
  for (const Interface& from : kAnswered) {
    ComPtr<IUnknown> start = Ask(control.Get(), from);
    ASSERT_TRUE(start) << from.name;
    for (const Interface& refused : kRefused) {
      // Set again for each query, so a null left by an earlier refusal cannot pass for one written
      // by this call.
      void* out = kUntouched;
      EXPECT_EQ(start->QueryInterface(*refused.iid, &out), E_NOINTERFACE)
          << refused.name << " from " << from.name;
      EXPECT_EQ(out, nullptr) << refused.name << " from " << from.name;
    }
    // IDispatch is an interface the control does answer, so the error can only come from the null
    // output pointer.
    EXPECT_EQ(start->QueryInterface(IID_IDispatch, nullptr), E_POINTER) << from.name;
  }
  EXPECT_EQ(References(control.Get()), before) << "no refusal kept a reference";
}

// A controlling object that answers IUnknown itself and everything else from the control it
// aggregates, and counts the references that reach it.
class Aggregator : public IUnknown {
 public:
  // Interfaces other than IUnknown go to the inner unknown, which does not hand the question back
  // to this object, so there is no loop. No AddRef is made here for them: the inner object's
  // answer already carries the reference. Before the control exists, they are refused with null.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (!inner) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the test keeps this object on the stack. The starting
  // count of 1 stands for the test's own hold.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ComPtr<IUnknown> inner;
  ULONG refs = 1;
};

TEST(QueryInterface, AnAggregatedControlAnswersForItsOuterObject) {
  Aggregator outer;
  void* out = kUntouched;
  // The inner unknown is the only pointer that does not delegate to the outer object, so an
  // aggregator given anything else could not control the inner object's lifetime.
  EXPECT_EQ(CQuilletCtrl::CreateInstance(&outer, IID_IDispatch, &out), CLASS_E_NOAGGREGATION)
      << "an aggregator must ask for the inner unknown";
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(CQuilletCtrl::CreateInstance(&outer, IID_IUnknown,
                                         reinterpret_cast<void**>(outer.inner.GetAddressOf())),
            S_OK);
  EXPECT_EQ(outer.refs, 1u) << "making the control took no reference on the outer object";
  EXPECT_EQ(IdentityOf(outer.inner.Get()).Get(), outer.inner.Get())
      << "the inner unknown answers IUnknown with itself, for its aggregator alone";

  for (const Interface& i : kAnswered) {
    // IUnknown is left out because the inner unknown answers it with itself, which would neither
    // raise the outer count nor lead to the outer object.
    if (*i.iid == IID_IUnknown) continue;
    IUnknown* pointer = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(*i.iid, reinterpret_cast<void**>(&pointer)), S_OK)
        << i.name;
    EXPECT_EQ(outer.refs, 2u) << i.name << ": the answer's reference is the outer object's";
    IUnknown* identity = nullptr;
    // This query reaches the outer object and raises its count from 2 to 3; the release below
    // brings it back to 2, and releasing the interface pointer brings it to 1.
    ASSERT_EQ(pointer->QueryInterface(IID_PPV_ARGS(&identity)), S_OK) << i.name;
    EXPECT_EQ(identity, &outer) << "IUnknown from " << i.name << " is the outer object";
    identity->Release();
    for (const Interface& refused : kRefused) {
      void* none = kUntouched;
      EXPECT_EQ(pointer->QueryInterface(*refused.iid, &none), E_NOINTERFACE)
          << refused.name << " from " << i.name;
      EXPECT_EQ(none, nullptr) << refused.name << " from " << i.name;
    }
    pointer->Release();
    EXPECT_EQ(outer.refs, 1u) << i.name << ": released through the outer object";
  }
  // Lets the control go while the outer object is still whole, before its own members begin to be
  // destroyed.
  outer.inner.Reset();
}

TEST(IConnectionPointContainer, OffersTheEventInterfaceAndNoOther) {
  ComPtr<IUnknown> control = NewControl();
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(control.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kDQuilletEventsIid, &point), S_OK);
  EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &point),
            CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point.Get(), nullptr) << "a refusal writes null";

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* got[2] = {};
  ULONG fetched = 0;
  // Asking for two and getting S_FALSE with one fetched proves that there is exactly one
  // connection point; asking for one could not show that no second follows.
  EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  point = Adopt(got[0]);
  IID iid = {};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kDQuilletEventsIid);

  // Hosts can learn the default event interface from the class information instead of the
  // connection points, so both routes must name the same one.
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(control.As(&info), S_OK);
  GUID source = {};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, kDQuilletEventsIid);
}

// With IMarshal refused, COM marshals the control with its standard marshaller, as it does for
// a host in another apartment.
TEST(CoMarshalInterface, TheStandardMarshallerTakesTheControl) {
  ComPtr<IUnknown> control = NewControl();
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(CoMarshalInterface(stream.Get(), IID_IDispatch, control.Get(), MSHCTX_INPROC, nullptr,
                               MSHLFLAGS_NORMAL),
            S_OK);
  const LARGE_INTEGER start = {};
  // Marshalling leaves the stream positioned after the data it wrote, and the release below reads
  // from the current position.
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  // Nothing unmarshals this data, so the reference it holds on the control has to be released
  // explicitly.
  EXPECT_EQ(CoReleaseMarshalData(stream.Get()), S_OK);
  EXPECT_EQ(CoDisconnectObject(control.Get(), 0), S_OK);
}

}  // namespace
}  // namespace quillet
