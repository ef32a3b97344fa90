// The control as a COM object in-process: dispatch and argument conversion, its events, drawing
// with ambient colours, and persistence.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "control/quillet_prop_page.h"
#include "control/quillet_resource_ids.h"
#include "framework/module_instance.h"
#include "framework/ole_object_factory.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"
#include "tests/control/control_test_support.h"
#include "tests/support/com_test_objects.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Args;
using testing::CallResult;
using testing::Field;

// ctrl reaches the control's own members, while owner holds the reference that keeps it alive, so
// ctrl must not be used once owner is released. ctrl is declared first because owner's initializer
// reads it.
struct Control {
  Control() : ctrl(new CQuilletCtrl()), owner(Adopt(ctrl->InnerUnknown())) {}
  template <typename I>
  ComPtr<I> As() {
    // A refused interface is reported here but still returned as a null pointer, so a caller that
    // goes straight through it will crash after the failure is logged.
    ComPtr<I> out;
    EXPECT_EQ(owner.As(&out), S_OK);
    return out;
  }
  CQuilletCtrl* ctrl;
  ComPtr<IUnknown> owner;
};

// Sends one argument of various VARIANT types to DISPID 7, SetConnectTimeout, whose parameter is a
// short. Its result shows what the argument became, so conversion is tested through the answer as
// well as the HRESULT.
TEST(ControlDispatch, ConvertsArgumentsTheWayScriptHostsPassThem) {
  VARIANT shortValue;
  V_VT(&shortValue) = VT_I2;
  V_I2(&shortValue) = 30;
  VARIANT inner;
  V_VT(&inner) = VT_BSTR;
  V_BSTR(&inner) = SysAllocString(L"45");
  struct Case {
    const char* what;
    VARIANT arg;
    HRESULT hr;
    short expected;
  };
  // Returns the VARIANT as a plain bitwise copy, so a BSTR allocated by set belongs to whoever
  // holds the copy last. Here that is the Args in the loop below.
  auto byValue = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = vt;
    set(v);
    return v;
  };
  // 60 comes back as 60 but 61.0 as 10: it converts well, and it is the method that answers with
  // the starting timeout instead. 70000 is above 32767, the largest short, so it fails in
  // conversion and the method does not run.
  Case cases[] = {
      {"VT_I2", byValue(VT_I2, [](VARIANT& v) { V_I2(&v) = 20; }), S_OK, 20},
      {"VT_I4 from JScript", byValue(VT_I4, [](VARIANT& v) { V_I4(&v) = 60; }), S_OK, 60},
      {"VT_R8", byValue(VT_R8, [](VARIANT& v) { V_R8(&v) = 61.0; }), S_OK, 10},
      {"VT_BSTR digits", byValue(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"5"); }),
       S_OK, 5},
      {"VT_I2 by reference", byValue(VT_I2 | VT_BYREF, [&](VARIANT& v) { V_I2REF(&v) = &V_I2(&shortValue); }),
       S_OK, 30},
      {"variant by reference", byValue(VT_VARIANT | VT_BYREF, [&](VARIANT& v) { V_VARIANTREF(&v) = &inner; }),
       S_OK, 45},
      {"VT_BSTR not a number",
       byValue(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"abc"); }),
       DISP_E_TYPEMISMATCH, 0},
      {"VT_NULL", byValue(VT_NULL, [](VARIANT&) {}), DISP_E_TYPEMISMATCH, 0},
      {"VT_I4 beyond short", byValue(VT_I4, [](VARIANT& v) { V_I4(&v) = 70000; }),
       DISP_E_OVERFLOW, 0},
  };
  for (Case& c : cases) {
    // A fresh control for each row, so the timeout starts at 10 and a value set by an earlier row
    // cannot hide a failure.
    Control control;
    Args args;
    // Args clears the value when the iteration ends, which frees the row's own BSTR. Each row can
    // therefore be used just once.
    args.Raw(c.arg);
    CallResult r;
    testing::Invoke(control.As<IDispatch>().Get(), 7, args, &r);
    EXPECT_EQ(r.hr, c.hr) << c.what;
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(V_VT(&r.value), VT_I2) << c.what;
      EXPECT_EQ(V_I2(&r.value), c.expected) << c.what;
    } else {
      // The error index counts within rgvarg, where the single argument stands at 0.
      EXPECT_EQ(r.argError, 0u) << c.what;
      EXPECT_EQ(control.ctrl->ConnectTimeout, 10) << c.what << ": nothing changed";
    }
  }
  // Clearing a by-reference VARIANT leaves its target alone, so the string that the "variant by
  // reference" row pointed at is still to be freed here.
  VariantClear(&inner);
}

TEST(ControlDispatch, RefusesCallsThatDoNotFitTheMethod) {
  // DISPID 10 is one past the nine methods of the type library. The last row combines both flags,
  // as a script engine may do when it uses a call's result, and that has to run as an ordinary
  // method call.
  struct Case {
    const char* what;
    DISPID dispid;
    int argCount;
    WORD flags;
    HRESULT hr;
  } cases[] = {
      {"too few arguments", 7, 0, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"too many arguments", 7, 2, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"argument to CancelRequest", 4, 1, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
      {"no such DISPID", 10, 0, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
      {"property put", 7, 1, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND},
      {"read like a property", 7, 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK},
  };
  for (const Case& c : cases) {
    Control control;
    Args args;
    // The arguments are shorts that the method would accept, so a refusal can only come from their
    // count, the DISPID or the flags.
    for (int i = 0; i < c.argCount; ++i) args.I2(7);
    CallResult r;
    testing::Invoke(control.As<IDispatch>().Get(), c.dispid, args, &r, c.flags);
    EXPECT_EQ(r.hr, c.hr) << c.what;
  }
}

// What a threaded request's worker would have been handed, seen at its start (which the seam
// refuses, so the call answers 3017 and runs nothing).
std::string gWorkerCommand;
// Global, like gWorkerCommand, because the function that fills them has the fixed signature of the
// thread seam and no place for a test's own data.
std::string gWorkerPassword;

CWinThread* RecordAndRefuseWorker(ThreadProcedure, void* control, int, UINT, DWORD,
                                  SECURITY_ATTRIBUTES*) {
  // The strings are copied at this moment because the control drops the password once the thread
  // has failed to start. Looking after the call would find it empty.
  const RequestInspector& held = static_cast<CQuilletCtrl*>(control)->RequestInspector;
  gWorkerCommand = held.xmlCommand;
  gWorkerPassword = held.clientServerPassword;
  return nullptr;
}

TEST(ControlDispatch, TakesNamedArgumentsByPosition) {
  Control control;
  control.ctrl->seams.beginThread = &RecordAndRefuseWorker;
  auto dispatch = control.As<IDispatch>();
  // ProcessTransaction(XMLCommand, ProcessControl, ClientServerPassword, UserTraceData): the
  // first two positional, the last two by name in the opposite order. Named arguments come
  // first in rgvarg, positional ones after them in reverse.
  VARIANT rg[4];
  V_VT(&rg[0]) = VT_BSTR;
  V_BSTR(&rg[0]) = SysAllocString(L"named-trace");
  V_VT(&rg[1]) = VT_BSTR;
  V_BSTR(&rg[1]) = SysAllocString(L"pw");
  V_VT(&rg[2]) = VT_I2;
  V_I2(&rg[2]) = 2;
  V_VT(&rg[3]) = VT_BSTR;
  V_BSTR(&rg[3]) = SysAllocString(L"<TStream/>");
  // Names are zero-based parameter numbers: rg[0] goes to parameter 3, UserTraceData, and rg[1] to
  // 2, ClientServerPassword. The unnamed rest fills up from the back, rg[3] to parameter 0 and
  // rg[2] to parameter 1.
  DISPID named[2] = {3, 2};
  // The count of 4 includes the 2 named arguments; the positional ones are the difference.
  DISPPARAMS params = {rg, named, 4, 2};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  const std::string doc = BstrToAnsi(V_BSTR(&result));
  EXPECT_EQ(Field(doc, "UserTraceData"), "named-trace");
  // 3017 is the answer to a refused worker thread, so getting it shows that the call took the
  // threaded path.
  EXPECT_EQ(Field(doc, "VornReturnCode"), "003017") << "ProcessControl 2 came second";
  EXPECT_EQ(gWorkerPassword, "pw");
  EXPECT_EQ(gWorkerCommand, "<TStream/>");
  EXPECT_EQ(control.ctrl->RequestInspector.clientServerPassword, "")
      << "a request that never started keeps no password";
  VariantClear(&result);
  // The caller of Invoke keeps ownership of its arguments and has to free them itself.
  for (VARIANT& v : rg) VariantClear(&v);
}

TEST(ControlDispatch, RefusesOmittedAndMisnamedArgumentsWithTheirPlace) {
  // A script host marks an argument left out (f(a, , c)) as VT_ERROR DISP_E_PARAMNOTFOUND.
  VARIANT omitted;
  V_VT(&omitted) = VT_ERROR;
  V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
  VARIANT address;
  V_VT(&address) = VT_BSTR;
  V_BSTR(&address) = SysAllocString(L"10.0.0.1");
  VARIANT one;
  V_VT(&one) = VT_I2;
  V_I2(&one) = 1;
  // In PingServer(address, , 1) the reversed list is {one, omitted, address}, so the gap is at
  // index 1. In the last row both values name parameter 1: three arguments arrive, enough by
  // count, yet parameter 2 gets none. No entry of rg is to blame for that, so the error index
  // stays untouched.
  struct Case {
    const char* what;
    DISPID dispid;
    // The rows hold bitwise copies, and several share the one address string. Nothing in the loop
    // clears them; the string is freed once, after it.
    std::vector<VARIANT> rg;  // as DISPPARAMS holds them: named first, positional reversed
    std::vector<DISPID> named;
    HRESULT hr;
    UINT argError;  // ~0u: not set
  } cases[] = {
      {"SetConnectTimeout with its one argument left out", 7, {omitted}, {}, DISP_E_PARAMNOTOPTIONAL,
       0},
      {"PingServer(address, , 1)", 6, {one, omitted, address}, {}, DISP_E_PARAMNOTOPTIONAL, 1},
      {"a name that is no parameter", 7, {one}, {5}, DISP_E_PARAMNOTFOUND, 0},
      {"a negative parameter name", 7, {one}, {-3}, DISP_E_PARAMNOTFOUND, 0},
      {"PingServer(address, IpPort:=, IpPort:=): ProcessControl never given", 6,
       {one, one, address}, {1, 1}, DISP_E_PARAMNOTOPTIONAL, ~0u},
  };
  // Not const, because DISPPARAMS takes pointers to modifiable arguments and names.
  for (Case& c : cases) {
    Control control;
    DISPPARAMS params = {c.rg.data(), c.named.empty() ? nullptr : c.named.data(),
                         static_cast<UINT>(c.rg.size()), static_cast<UINT>(c.named.size())};
    VARIANT result;
    VariantInit(&result);
    // Preset to a value that is no possible index, so that an Invoke that leaves it alone can be
    // told from one that reports argument 0.
    UINT argError = ~0u;
    EXPECT_EQ(control.As<IDispatch>()->Invoke(c.dispid, IID_NULL, 0, DISPATCH_METHOD, &params,
                                              &result, nullptr, &argError),
              c.hr)
        << c.what;
    EXPECT_EQ(argError, c.argError) << c.what;
    EXPECT_EQ(V_VT(&result), VT_EMPTY) << c.what << ": no result";
    EXPECT_EQ(control.ctrl->ConnectTimeout, 10) << c.what << ": the method did not run";
    EXPECT_FALSE(control.ctrl->Busy) << c.what;
    VariantClear(&result);
  }
  VariantClear(&address);
}

TEST(ControlDispatch, NamesComeFromTheTypeLibrary) {
  Control control;
  auto dispatch = control.As<IDispatch>();
  // The order matters: the name at index n must have DISPID n + 1, so ProcessTransaction is 1 and
  // ProcessCanadianTransaction 9. Scripts compiled against these numbers would call the wrong
  // method if they moved.
  const wchar_t* names[] = {L"ProcessTransaction", L"ServerIPConfig", L"PingStoredServerList",
                            L"CancelRequest", L"GetIPAddressFromHostName", L"PingServer",
                            L"SetConnectTimeout", L"SetResponseTimeout",
                            L"ProcessCanadianTransaction"};
  for (DISPID expected = 1; expected <= 9; ++expected) {
    // GetIDsOfNames declares its names without const although it only reads them, hence the cast.
    LPOLESTR name = const_cast<LPOLESTR>(names[expected - 1]);
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << names[expected - 1];
    EXPECT_EQ(id, expected);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(L"Transfer");
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

// Sets by hand the state of a finished request whose answer waits, then fires it. Both sinks must
// get the same text, and the busy and cancel flags must be down afterwards so that the control can
// take its next request.
TEST(ControlEvents, PendingResponseReachesEverySinkThenTheBusyPeriodEnds) {
  Control control;
  auto container = control.As<IConnectionPointContainer>();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kDQuilletEventsIid, &point), S_OK);
  auto first = Adopt(new testing::RecordingSink());
  auto second = Adopt(new testing::RecordingSink());
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(point->Advise(first.Get(), &firstCookie), S_OK);
  ASSERT_EQ(point->Advise(second.Get(), &secondCookie), S_OK);
  EXPECT_NE(firstCookie, secondCookie);

  control.ctrl->PendingResponse = "<RStream>done</RStream>";
  control.ctrl->Busy = true;
  control.ctrl->CancelRequested = true;
  control.ctrl->FirePendingResponse();
  for (auto* sink : {first.Get(), second.Get()}) {
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].dispid, 1);
    EXPECT_EQ(sink->events[0].text, "<RStream>done</RStream>");
  }
  EXPECT_FALSE(control.ctrl->Busy);
  EXPECT_FALSE(control.ctrl->CancelRequested);

  ASSERT_EQ(point->Unadvise(firstCookie), S_OK);
  // The cookie died with the first Unadvise, so using it again must be refused and must not
  // disturb the second sink.
  EXPECT_EQ(point->Unadvise(firstCookie), CONNECT_E_NOCONNECTION);
  // Fires the given text directly, without going through PendingResponse.
  control.ctrl->FireEventResponse("again");
  EXPECT_EQ(first->events.size(), 1u) << "an unadvised sink hears nothing more";
  ASSERT_EQ(second->events.size(), 2u);
  EXPECT_EQ(second->events[1].text, "again");
}

// A host that lets the control go from inside its EventResponse handler.
class ReleasingSink : public testing::RecordingSink {
 public:
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    // Records the event before the reference is dropped, since params belongs to the caller and
    // the Reset below may end the control that made the call.
    RecordingSink::Invoke(dispid, riid, lcid, flags, params, result, exception, argError);
    control.Reset();
    return S_OK;
  }
  ComPtr<IUnknown> control;
};

// Remembers the busy flag as it was when the control went away.
class WatchedCtrl : public CQuilletCtrl {
 public:
  // A derived destructor runs before the base class is torn down, so Busy can still be read here.
  // The result is static because it has to outlive the object.
  ~WatchedCtrl() override { busyAtDestruction = Busy; }
  static inline bool busyAtDestruction = true;
};

TEST(ControlEvents, AHostMayLetTheControlGoFromItsEventHandler) {
  // Built by hand instead of with Control, which would create a plain CQuilletCtrl and keep a
  // reference of its own.
  auto* ctrl = new WatchedCtrl();
  ComPtr<IUnknown> owner = Adopt(ctrl->InnerUnknown());
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(owner.As(&container), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kDQuilletEventsIid, &point), S_OK);
  auto sink = Adopt(new ReleasingSink());
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  // An interface pointer still held here could keep the control alive past the handler, and the
  // test would then prove nothing.
  container.Reset();
  point.Reset();
  // From here on the sink holds the host's only reference; the control's own connection keeps
  // the sink alive until the control is gone.
  sink->control.Swap(owner);

  // Taken while the control still holds its module lock, which is why the count expected after its
  // destruction is one lower.
  const LONG before = ModuleLockCount();
  ctrl->PendingResponse = "<RStream>done</RStream>";
  ctrl->Busy = true;
  // Starts at true, so a destructor that did not run, or one that still found the control busy,
  // fails the check below.
  WatchedCtrl::busyAtDestruction = true;
  // ctrl dangles after this call. The checks that follow read the sink, which the test's own
  // reference keeps alive, and static or module-wide state.
  ctrl->FirePendingResponse();
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].text, "<RStream>done</RStream>");
  EXPECT_EQ(ModuleLockCount(), before - 1) << "the control is gone";
  EXPECT_FALSE(WatchedCtrl::busyAtDestruction)
      << "the busy period ended before the control went away, not on freed memory";
}

HBITMAP CreateCanvasBitmap(HDC dc) {
  BITMAPINFO info = {};
  // The negative height makes the rows run from the top down. At 32 bits a pixel GetPixel gives
  // back the exact colour that was drawn, which the comparisons with the expected COLORREF need.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 120, -50, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Draws the control through IViewObject::Draw into a 120x50 bitmap and returns it.
struct Canvas {
  // The members are built in the order of their declaration and destroyed in reverse: the
  // selection goes first, then the bitmap, then the DC. GDI does not delete a bitmap that is still
  // selected, so keep this order.
  Canvas()
      : memory(CreateCompatibleDC(nullptr)),
        bitmap(CreateCanvasBitmap(memory.get())),
        selected(memory.get(), bitmap.get()),
        dc(memory.get()) {}
  ScopedMemoryDc memory;
  ScopedGdiObject bitmap;
  ScopedSelectObject selected;
  HDC dc;
};

// The ambient colour is an OLE_COLOR: either a plain RGB value or, with the high bit set, an index
// for GetSysColor. A site that offers no ambient properties leaves the control with the window
// colour.
TEST(ControlDrawing, FillsWithTheAmbientBackColourAndDrawsTheIconAt30And5) {
  struct Case {
    const char* what;
    bool ambient;
    OLE_COLOR ambientColor;
    COLORREF expected;
  } cases[] = {
      {"plain colour", true, RGB(10, 200, 30), RGB(10, 200, 30)},
      {"system colour index", true, 0x80000000 | COLOR_HIGHLIGHT, GetSysColor(COLOR_HIGHLIGHT)},
      {"site without ambient properties", false, 0, GetSysColor(COLOR_WINDOW)},
  };
  for (const Case& c : cases) {
    Control control;
    ComPtr<IOleClientSite> site;
    if (c.ambient) {
      site = Adopt<IOleClientSite>(new testing::AmbientSite(c.ambientColor));
    } else {
      site = Adopt<IOleClientSite>(new testing::PlainSite());
    }
    // The site has to be in place before Draw, because the background colour comes from it.
    ASSERT_EQ(control.As<IOleObject>()->SetClientSite(site.Get()), S_OK);
    Canvas canvas;
    const RECTL bounds = {0, 0, 120, 50};
    ASSERT_EQ(control.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr,
                                              canvas.dc, &bounds, nullptr, nullptr, 0),
              S_OK);
    // (2, 2) lies above and to the left of the icon's corner at (30, 5), and (119, 49) is the last
    // pixel of the 120x50 bounds. Together they show that the fill reaches both ends.
    EXPECT_EQ(GetPixel(canvas.dc, 2, 2), c.expected) << c.what;
    EXPECT_EQ(GetPixel(canvas.dc, 119, 49), c.expected) << c.what;

    // The icon, drawn the same way on the same colour, must be there pixel for pixel.
    Canvas reference;
    ScopedGdiObject brush(CreateSolidBrush(c.expected));
    const RECT all = {0, 0, 120, 50};
    FillRect(reference.dc, &all, static_cast<HBRUSH>(brush.get()));
    DrawIcon(reference.dc, 30, 5, LoadIconW(ModuleInstance(), MAKEINTRESOURCEW(IDI_QUILLET)));
    int differing = 0, iconPixels = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 120; ++x) {
        const COLORREF want = GetPixel(reference.dc, x, y);
        if (want != c.expected) ++iconPixels;
        if (GetPixel(canvas.dc, x, y) != want) ++differing;
      }
    }
    // Without this, an icon that failed to load would go unnoticed: both pictures would be bare
    // background and differ in no pixel.
    EXPECT_GT(iconPixels, 200) << c.what << ": the icon shows";
    EXPECT_EQ(differing, 0) << c.what;
    // Detaches the site while both objects are still alive, so the control lets go of its
    // reference to it.
    control.As<IOleObject>()->SetClientSite(nullptr);
  }
}

// Makes a memory stream of the given 32-bit words, set back to its start, since writing leaves the
// position at the end and a Load from there would find nothing. No words give an empty stream.
ComPtr<IStream> StreamOf(const std::vector<DWORD>& words) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  if (!words.empty()) stream->Write(words.data(), static_cast<ULONG>(words.size() * 4), &written);
  const LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Rewinds first, because Save leaves the position at the end. A rest of fewer than four bytes is
// dropped, so three words mean 12 to 15 bytes in the stream.
std::vector<DWORD> WordsOf(IStream* stream) {
  const LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<DWORD> words;
  DWORD w = 0;
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(&w, 4, &read)) && read == 4) words.push_back(w);
  return words;
}

TEST(ControlPersistence, StampsVersionThreeAndReadsWhatItWrote) {
  Control control;
  auto persist = control.As<IPersistStreamInit>();
  // A control is initialized either by InitNew or by Load, not by both. This one starts new; those
  // in the loop below are loaded.
  ASSERT_EQ(persist->InitNew(), S_OK);
  auto saved = StreamOf({});
  ASSERT_EQ(persist->Save(saved.Get(), TRUE), S_OK);
  const std::vector<DWORD> words = WordsOf(saved.Get());
  ASSERT_EQ(words.size(), 3u) << "version, then the extent";
  EXPECT_EQ(words[0], 0x00030000u);
  ULARGE_INTEGER size = {};
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // Three words of four bytes, the same size that Save has just written.
  EXPECT_EQ(size.QuadPart, 12u);
  CLSID clsid = {};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kQuilletClsid);

  // Each stream is the version stamp followed by the width and height. The one cut short has a
  // valid stamp and width but no height, so it must fail instead of loading half an extent.
  struct Case {
    const char* what;
    std::vector<DWORD> stream;
    bool loads;
  } cases[] = {
      {"our own stamp", {0x00030000, 3000, 1500}, true},
      {"an older stamp is converted", {0x00020001, 3000, 1500}, true},
      {"a stream cut short", {0x00030000, 3000}, false},
      {"an empty stream", {}, false},
  };
  for (const Case& c : cases) {
    Control loaded;
    auto p = loaded.As<IPersistStreamInit>();
    // The temporary stream lives until the end of this full statement, so it is valid throughout
    // Load.
    const HRESULT hr = p->Load(StreamOf(c.stream).Get());
    EXPECT_EQ(SUCCEEDED(hr), c.loads) << c.what;
    // After a refused load there is no extent to rely on, and nothing more to check.
    if (!c.loads) continue;
    SIZEL extent = {};
    loaded.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 3000) << c.what;
    EXPECT_EQ(extent.cy, 1500) << c.what;
    auto again = StreamOf({});
    ASSERT_EQ(p->Save(again.Get(), TRUE), S_OK);
    EXPECT_EQ(WordsOf(again.Get())[0], 0x00030000u) << c.what << ": saved at our version";
  }
}

TEST(ControlObject, ListsItsOnePropertyPageAndItsMiscStatus) {
  Control control;
  CAUUID pages = {};
  ASSERT_EQ(control.As<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
  // GetPages allocates the array and leaves it to the caller. It is taken over before the count is
  // asserted, so a failure there does not leak it.
  const ScopedCoMem<GUID> ids(pages.pElems);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(ids.get()[0], kQuilletPropPageClsid);
  DWORD status = 0;
  ASSERT_EQ(control.As<IOleObject>()->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 131473u);
}

TEST(ControlObject, TheLastReleaseFreesTheObjectAndTheModuleLock) {
  struct Case {
    const char* what;
    CreateObjectFunction create;
    IID iid;
  } cases[] = {
      {"control", &CQuilletCtrl::CreateInstance, IID_IDispatch},
      {"property page", &CQuilletPropPage::CreateInstance, IID_IPropertyPage},
  };
  for (const Case& c : cases) {
    const LONG before = ModuleLockCount();
    // A raw pointer, because the test needs the count that the final Release returns, which ComPtr
    // would hide. Reading an IDispatch or IPropertyPage pointer as IUnknown is sound, as COM
    // interfaces begin with IUnknown's methods.
    IUnknown* object = nullptr;
    ASSERT_EQ(c.create(nullptr, c.iid, reinterpret_cast<void**>(&object)), S_OK) << c.what;
    EXPECT_EQ(ModuleLockCount(), before + 1) << c.what;
    ComPtr<IUnknown> again;
    // Takes a second reference and drops it again, so the zero below also shows that
    // QueryInterface and Release balance.
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&again)), S_OK);
    again.Reset();
    EXPECT_EQ(object->Release(), 0u) << c.what << ": the creator held the only reference";
    EXPECT_EQ(ModuleLockCount(), before) << c.what;
  }
}

}  // namespace
}  // namespace quillet
