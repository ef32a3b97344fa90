// COleControl beneath any control: aggregation, connection points, in-place activation and its
// window, and what a failure at a COM boundary answers.
#include "framework/ole_control.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ole_property_page.h"
#include "framework/scoped_gdi.h"
#include "framework/scoped_handle.h"
#include "tests/framework/test_control.h"
#include "tests/support/com_test_objects.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;
using testing::kTestEventsIid;
using testing::TestControl;

// Drives a TestControl through the COM interfaces a container uses and checks the answers, the
// calls its site hears and the references it gives back. Control makes one and keeps it alive
// through owner, the inner unknown; ctrl is a plain pointer for looking inside and is good only as
// long as owner is. The tests cover event connections, aggregation, exceptions at the boundary,
// and activation with its window, including a host window that vanishes before or after the
// control's own is made. The last test puts a property page through the same kind of failure.
struct Control {
  // Members are initialized in the order they are declared, so ctrl must stay ahead of owner,
  // which reads it. Adopt takes over the reference the new object starts with.
  Control() : ctrl(new TestControl()), owner(Adopt(ctrl->InnerUnknown())) {}
  template <typename I>
  ComPtr<I> As() {
    ComPtr<I> out;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failure is reported here
    // and the caller gets a null pointer.
    EXPECT_EQ(owner.As(&out), S_OK);
    return out;
  }
  TestControl* ctrl;
  ComPtr<IUnknown> owner;
};

// A sink that, when its last reference goes, unadvises another connection of the same point
// (as a host object does that owns several connections and lets them go together).
class UnadvisingSink : public testing::RecordingSink {
 public:
  explicit UnadvisingSink(IConnectionPoint* point) : point_(point) {}
  // Runs inside the Unadvise call that drops the last reference, so the connection point is
  // entered a second time before the first call has returned.
  ~UnadvisingSink() override { result = point_->Unadvise(otherCookie); }
  DWORD otherCookie = 0;
  // Static because the sink is already destroyed when the test reads it.
  static inline HRESULT result = E_UNEXPECTED;

 private:
  // Members are destroyed after the destructor's body, so the point is still held while the body
  // calls it.
  ComPtr<IConnectionPoint> point_;
};

TEST(ConnectionPoint, ASinkMayUnadviseAnotherWhileItIsLetGo) {
  Control control;
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(control.As<IConnectionPointContainer>()->FindConnectionPoint(kTestEventsIid, &point),
            S_OK);
  auto other = Adopt(new testing::RecordingSink());
  auto last = Adopt(new testing::RecordingSink());
  DWORD cookie = 0, otherCookie = 0, lastCookie = 0;
  {
    // Advised first, so that connections stand behind it when it goes.
    auto unadvising = Adopt(new UnadvisingSink(point.Get()));
    ASSERT_EQ(point->Advise(unadvising.Get(), &cookie), S_OK);
    ASSERT_EQ(point->Advise(other.Get(), &otherCookie), S_OK);
    ASSERT_EQ(point->Advise(last.Get(), &lastCookie), S_OK);
    // The cookie exists only once other has been advised, which is after this sink was made.
    unadvising->otherCookie = otherCookie;
  }
  // The connection point now holds the only reference: Unadvise lets the sink go.
  UnadvisingSink::result = E_UNEXPECTED;
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(UnadvisingSink::result, S_OK) << "the other connection was there to remove";
  // Three sinks were advised; the outer call removed one and the sink's destructor another, which
  // leaves last.
  EXPECT_EQ(control.ctrl->EventSinkCount(), 1u);
  control.ctrl->FireText("after");
  EXPECT_EQ(other->events.size(), 0u) << "the unadvised sink hears nothing";
  ASSERT_EQ(last->events.size(), 1u);
  EXPECT_EQ(last->events[0].text, "after");
  EXPECT_EQ(point->Unadvise(lastCookie), S_OK);
}

TEST(ConnectionPoint, DescribesTheEventInterface) {
  Control control;
  auto container = control.As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &point),
            CONNECT_E_NOCONNECTION);

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* got[2] = {};
  ULONG fetched = 0;
  // Asking for two and getting S_FALSE with one fetched shows that the list holds exactly one
  // point.
  EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // Next handed over a reference with the pointer; Adopt takes it without adding another.
  point = Adopt(got[0]);
  IID iid = {};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kTestEventsIid);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
  EXPECT_EQ(back.Get(), container.Get());

  // A sink must be a dispatch interface; IUnknown alone cannot hear events.
  ComPtr<IStream> notASink;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &notASink), S_OK);
  DWORD cookie = 99;
  EXPECT_EQ(point->Advise(notASink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);

  auto sink = Adopt(new testing::RecordingSink());
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(&connections), S_OK);
  CONNECTDATA data[2] = {};
  EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(data[0].dwCookie, cookie);
  // The enumerator's CONNECTDATA carries a reference to the sink that the caller has to release.
  data[0].pUnk->Release();

  auto info = control.As<IProvideClassInfo2>();
  GUID source = {};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, kTestEventsIid);
}

// An outer object that counts what reaches it, to check that the control delegates.
class CountingOuter : public IUnknown {
 public:
  // Answers IUnknown with itself, which makes it the identity of the whole aggregate, and passes
  // every other interface on to the inner object once there is one.
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    ++queries;
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Only counts and never deletes, since the test keeps this object on the stack.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  IUnknown* inner = nullptr;
  int queries = 0;
  ULONG refs = 1;
};

TEST(COleControl, AggregatesUnderAnOuterUnknown) {
  CountingOuter outer;
  void* raw = nullptr;
  // COM allows only IUnknown to be asked for when creating under an outer object, because the
  // outer needs the inner's own unknown to control its lifetime.
  EXPECT_EQ(TestControl::CreateInstance(&outer, IID_IDispatch, &raw), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(TestControl::CreateInstance(&outer, IID_IUnknown, &raw), S_OK);
  outer.inner = static_cast<IUnknown*>(raw);

  IDispatch* dispatch = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // Taken after dispatch was obtained, so the difference checked below is the identity reference
  // alone.
  const ULONG before = outer.refs;
  IUnknown* identity = nullptr;
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer) << "the controlling unknown is the identity";
  EXPECT_EQ(outer.refs, before + 1) << "references go to the outer object";
  identity->Release();
  dispatch->Release();  // through the outer count, as aggregation requires
  // The inner unknown keeps its own count, apart from the outer's; this gives back the reference
  // that creation returned.
  outer.inner->Release();
  EXPECT_GE(outer.queries, 1);
}

// ---- no C++ exception leaves a COM boundary ----

TEST(COleControl, AConstructorThatThrowsIsOutOfMemoryAndLeavesNothingAlive) {
  const LONG before = ModuleLockCount();
  // Starts as something other than null, so the null checked below was written by the failed call.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(COleControl::CreateObject<testing::UnconstructibleControl>(nullptr, IID_IUnknown, &out),
            E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ModuleLockCount(), before) << "the part that was made let the module go";
}

// Each entry makes one call on a control set to throw. Where a method also fills an out parameter,
// the entry checks that the failure left nothing in it for the caller to use or free.
TEST(COleControl, EveryBoundaryAnswersOutOfMemoryForAThrownBadAlloc) {
  struct Case {
    const char* what;
    std::function<HRESULT(Control&)> call;
  } cases[] = {
      {"IDispatch::Invoke",
       [](Control& c) {
         VARIANT arg;
         V_VT(&arg) = VT_I2;
         V_I2(&arg) = 5;
         // One argument, none of them named.
         DISPPARAMS params = {&arg, nullptr, 1, 0};
         VARIANT result;
         VariantInit(&result);
         const HRESULT hr = c.As<IDispatch>()->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params,
                                                      &result, nullptr, nullptr);
         EXPECT_EQ(V_VT(&result), VT_EMPTY) << "no result";
         return hr;
       }},
      {"ISpecifyPropertyPages::GetPages",
       [](Control& c) {
         // Starts with a false count and pointer, so the zeros below show that the method cleared
         // both. A caller that frees pElems after a failure would otherwise free garbage.
         CAUUID pages = {7, reinterpret_cast<GUID*>(1)};
         const HRESULT hr = c.As<ISpecifyPropertyPages>()->GetPages(&pages);
         EXPECT_EQ(pages.cElems, 0u);
         EXPECT_EQ(pages.pElems, nullptr);
         return hr;
       }},
      {"IOleObject::DoVerb(OLEIVERB_PROPERTIES)",
       [](Control& c) {
         return c.As<IOleObject>()->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr,
                                           nullptr);
       }},
      {"IViewObject::Draw",
       [](Control& c) {
         // A real memory DC, compatible with the screen, so that drawing is not refused for want
         // of a target.
         ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
         const RECTL bounds = {0, 0, 10, 10};
         return c.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr,
                                          dc.get(), &bounds, nullptr, nullptr, 0);
       }},
      {"IPersistStreamInit::Save",
       [](Control& c) {
         ComPtr<IStream> stream;
         EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
         return c.As<IPersistStreamInit>()->Save(stream.Get(), TRUE);
       }},
      {"IPersistStreamInit::Load",
       [](Control& c) {
         ComPtr<IStream> stream;
         EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
         return c.As<IPersistStreamInit>()->Load(stream.Get());
       }},
      {"IPersistStreamInit::GetSizeMax",
       [](Control& c) {
         ULARGE_INTEGER size = {};
         return c.As<IPersistStreamInit>()->GetSizeMax(&size);
       }},
      {"IPersistStreamInit::InitNew",
       [](Control& c) { return c.As<IPersistStreamInit>()->InitNew(); }},
  };
  for (const Case& c : cases) {
    Control control;
    // Set after construction, so that the call under test throws and not the making of the
    // control. Each case has its own control, so no failure carries over to the next.
    control.ctrl->throwing = true;
    EXPECT_EQ(c.call(control), E_OUTOFMEMORY) << c.what;
  }
}

// ---- in-place activation and the control's window ----

class HostWindow {
 public:
  // A popup without WS_VISIBLE: a real parent window that never appears on the screen.
  HostWindow()
      : window_(CreateWindowExW(0, L"Static", nullptr, WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
  HWND get() const { return window_.get(); }
  void Destroy() { window_.reset(); }

 private:
  ScopedWindow window_;
};

// 100 wide (110 - 10) and 50 high (70 - 20), the size the window is checked for.
const RECT kPosition = {10, 20, 110, 70};

TEST(COleControl, ActivatesInPlaceInTheSitesWindowAndGoesAwayWithIt) {
  HostWindow host;
  ASSERT_TRUE(host.get());
  Control control;
  auto site = Adopt(new testing::InPlaceSite(host.get(), kPosition));
  auto object = control.As<IOleObject>();
  ASSERT_EQ(object->SetClientSite(site.Get()), S_OK);
  ASSERT_EQ(
      object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, host.get(), &kPosition),
      S_OK);
  // The order counts: the site is asked for permission, told of the activation, and only then
  // asked for the parent window and the position.
  EXPECT_EQ(site->calls, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate",
                                                    "GetWindow", "GetWindowContext"}));
  EXPECT_EQ(control.ctrl->WindowCreationError(), S_OK);
  HWND window = nullptr;
  ASSERT_EQ(control.As<IOleInPlaceObject>()->GetWindow(&window), S_OK);
  EXPECT_EQ(GetParent(window), host.get());
  RECT rect = {};
  GetWindowRect(window, &rect);
  // GetWindowRect answers in screen coordinates, so the size is compared and not the position.
  EXPECT_EQ(rect.right - rect.left, 100);
  EXPECT_EQ(rect.bottom - rect.top, 50);

  // The host closes its form: the control's window goes with it, and the control lets go of a
  // handle that is no longer its own.
  host.Destroy();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(control.ctrl->GetSafeHwnd(), nullptr);
  HWND none = reinterpret_cast<HWND>(1);
  EXPECT_EQ(control.As<IOleInPlaceObject>()->GetWindow(&none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  // Forgets the activation's calls, so the comparison below sees only what deactivating adds.
  site->calls.clear();
  // Losing the window did not end the activation: the site is still owed its OnInPlaceDeactivate,
  // and hears it exactly once.
  EXPECT_EQ(control.As<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(site->calls, std::vector<std::string>{"OnInPlaceDeactivate"});
  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
}

TEST(COleControl, AWindowThatCannotBeMadeKeepsTheSystemsReasonAndEndsTheActivation) {
  HostWindow host;
  // Kept before Destroy, because get() no longer gives the handle once the window is reset.
  const HWND gone = host.get();
  host.Destroy();  // a parent that no longer exists: the control's window cannot be made
  Control control;
  auto site = Adopt(new testing::InPlaceSite(gone, kPosition));
  auto object = control.As<IOleObject>();
  ASSERT_EQ(object->SetClientSite(site.Get()), S_OK);
  const HRESULT hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, gone,
                                    &kPosition);
  EXPECT_EQ(hr, E_FAIL) << "the container hears what containers always heard";
  // The failure is told twice: DoVerb gives the container a plain E_FAIL, while the object keeps
  // the Win32 error as an HRESULT for whoever needs the cause.
  EXPECT_EQ(control.ctrl->WindowCreationError(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE))
      << "the object keeps the system's reason";
  // OnInPlaceActivate had already been sent when the window failed, so OnInPlaceDeactivate must
  // follow to balance it.
  EXPECT_EQ(site->calls, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate",
                                                    "GetWindow", "GetWindowContext",
                                                    "OnInPlaceDeactivate"}))
      << "the site hears the activation end";
  EXPECT_FALSE(control.ctrl->IsInPlaceActive());
  EXPECT_EQ(control.ctrl->GetSafeHwnd(), nullptr);
  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
}

TEST(COlePropertyPage, ADialogThatCannotBeMadeKeepsTheSystemsReason) {
  // This program has no dialog resources at all.
  auto page = Adopt(new COlePropertyPage(4321, 4322));
  HostWindow host;
  const RECT rect = {0, 0, 100, 50};
  // The host window is real, so the missing dialog template is what makes this fail.
  EXPECT_EQ(page->Activate(host.get(), &rect, TRUE), E_OUTOFMEMORY) << "what frames always heard";
  // Which of the three the system names depends on what else the module holds.
  const HRESULT reason = page->WindowCreationError();
  EXPECT_TRUE(reason == HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND) ||
              reason == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) ||
              reason == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND))
      << "the missing template, not 0x" << std::hex << reason;
  EXPECT_EQ(page->GetSafeHwnd(), nullptr);
  // Show after a failed Activate must be refused, since no window handle was kept.
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED) << "there is no page to show";
}

}  // namespace
}  // namespace quillet
