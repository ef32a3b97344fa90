// QUILLET.OCX as hosts meet it: regsvr32, creation by ProgID, calls by name and by DISPID, the
// type library, in-place hosting in Wine's ATL, the property page, unloading, a JScript client.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "control/quillet_guids.h"
#include "framework/ole_object_factory.h"
#include "framework/scoped_com.h"
#include "framework/scoped_gdi.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "tests/control/control_test_support.h"
#include "tests/control/module_test_support.h"
#include "tests/support/child_process.h"

namespace quillet {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Args;
using testing::CallResult;
using testing::Field;

using testing::RunProgram;
using testing::WindowsPath;

// Tests QUILLET.OCX from outside, through regsvr32, the registry, COM, a hosting window and a
// script. The tests share one registration, so those that remove or replace it have to put the
// build's module back before they end. Client tests turn a ProgID into a CLSID, create the control
// and call it through IDispatch, mostly with input that gets an answer without a server. The
// lifetime test depends on the others too: it needs the module already loaded and all earlier
// references released.
const std::wstring kModule = testing::ModulePath();

// Without a path this acts on the build's module; ModuleCopy passes the path of its copy. A result
// of 0 means success.
DWORD Regsvr32(bool unregister, const std::wstring& module = kModule) {
  return testing::Regsvr32(unregister, module);
}

// Adding the environment while statics are initialized puts it in place before the test run
// starts. gtest takes ownership of the object and deletes it, so nothing here frees it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::RegisteredModule);

// A null name reads the key's default value. An absent key, a value that is not text and one too
// long for the buffer all give "<missing>", so a failed read shows up as a mismatch and not as an
// empty string.
std::string Value(const std::string& key, const char* name = nullptr) {
  char buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return buffer;
}

// Whatever keeps the key from opening for reading counts as absent, so a denied access also gives
// false.
bool KeyExists(const std::string& key) {
  ScopedRegKey handle;
  return RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

const std::string kControlKey = "CLSID\\" + GuidText(kQuilletClsid);
const std::string kPageKey = "CLSID\\" + GuidText(kQuilletPropPageClsid);
const std::string kLibKey = "TypeLib\\" + GuidText(kQuilletLibId) + "\\3.0";
// Each build registers the library for its own platform.
#if defined(_WIN64)
const wchar_t kLibPlatform[] = L"\\409\\win64";
#else
const wchar_t kLibPlatform[] = L"\\409\\win32";
#endif

TEST(Registration, WritesTheControlThePageAndTheTypeLibrary) {
  // Each row reads one value, with a null name for the key's default value. The ProgID ending in a
  // dot and the one without it are separate keys, so both have rows; the control's ProgID entry
  // must name the first and VersionIndependentProgID the second.
  struct Case {
    std::string key;
    const char* name;
    std::string expected;
  } cases[] = {
      {"QUILLET.QuilletCtrl.", nullptr, "Quillet Control"},
      {"QUILLET.QuilletCtrl.\\CLSID", nullptr, GuidText(kQuilletClsid)},
      {"QUILLET.QuilletCtrl.1", nullptr, "Quillet Control"},
      {"QUILLET.QuilletCtrl.1\\CLSID", nullptr, GuidText(kQuilletClsid)},
      {"QUILLET.QuilletCtrl", nullptr, "Quillet Control"},
      {"QUILLET.QuilletCtrl\\CLSID", nullptr, GuidText(kQuilletClsid)},
      {"QUILLET.QuilletCtrl\\CurVer", nullptr, "QUILLET.QuilletCtrl.1"},
      {kControlKey, nullptr, "Quillet Control"},
      {kControlKey + "\\ProgID", nullptr, "QUILLET.QuilletCtrl."},
      {kControlKey + "\\VersionIndependentProgID", nullptr, "QUILLET.QuilletCtrl"},
      {kControlKey + "\\InprocServer32", nullptr, ToAnsi(kModule)},
      {kControlKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {kControlKey + "\\ToolboxBitmap32", nullptr, ToAnsi(kModule) + ", 1"},
      {kControlKey + "\\MiscStatus", nullptr, "0"},
      {kControlKey + "\\MiscStatus\\1", nullptr, "131473"},
      {kControlKey + "\\TypeLib", nullptr, GuidText(kQuilletLibId)},
      {kControlKey + "\\Version", nullptr, "3.0"},
      {kPageKey, nullptr, "Quillet Property Page"},
      {kPageKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {kLibKey, nullptr, "Quillet ActiveX Control module"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(c.key, c.name), c.expected) << c.key << (c.name ? std::string(" ") + c.name : "");
  }
  // Control marks the class by its mere presence, so the key is looked for and no value is
  // compared.
  EXPECT_TRUE(KeyExists(kControlKey + "\\Control"));
  EXPECT_FALSE(KeyExists(kControlKey + "\\Insertable")) << "the control is not insertable";
  EXPECT_FALSE(KeyExists(kPageKey + "\\ProgID")) << "the page is registered without a ProgID";
  EXPECT_FALSE(KeyExists("QUILLET.QuilletPropPage.1"));
}

TEST(Registration, UnregisteringRemovesWhatRegisteringWrote) {
  ASSERT_EQ(Regsvr32(true), 0u);
  for (const std::string& key : {std::string("QUILLET.QuilletCtrl."), std::string("QUILLET.QuilletCtrl.1"),
                                 std::string("QUILLET.QuilletCtrl"), kControlKey, kPageKey, kLibKey}) {
    EXPECT_FALSE(KeyExists(key)) << key << " is still there";
  }
  EXPECT_EQ(Regsvr32(true), 0u) << "unregistering twice: what is gone is not an error";
  // The test has to end with the module registered, since later tests create the control through
  // these entries.
  ASSERT_EQ(Regsvr32(false), 0u);
  ASSERT_EQ(Regsvr32(false), 0u) << "registering again rewrites the same entries";
  EXPECT_EQ(Value("QUILLET.QuilletCtrl.\\CLSID"), GuidText(kQuilletClsid));
}

// A key's value read as wide text, as a host's loader reads it.
std::wstring WideValue(const std::wstring& key, const wchar_t* name = nullptr) {
  ScopedRegKey handle;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, handle.put()) !=
      ERROR_SUCCESS) {
    return L"<missing>";
  }
  wchar_t buffer[1024] = {};
  DWORD type = 0;
  // One character is held back from the size given to the call. The buffer starts zeroed, so even
  // a value stored without its terminator ends in a null, up to 1023 characters.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegQueryValueExW(handle.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"<missing>";
  }
  return buffer;
}

// A copy of the module in a folder of the prefix's temporary directory. Going, it takes its
// registration and its folder with it and registers the build's module again, which the other
// tests use.
class ModuleCopy {
 public:
  // A folder left from an earlier run does no harm: the result of CreateDirectoryW is not looked
  // at, and FALSE lets CopyFileW overwrite an old copy. Only the copy's success counts, through
  // Copied. GetTempPathW ends its path with a backslash, so the folder name is appended directly.
  explicit ModuleCopy(const wchar_t* folderName) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + folderName;
    path_ = folder_ + L"\\QUILLET.OCX";
    CreateDirectoryW(folder_.c_str(), nullptr);
    copied_ = CopyFileW(kModule.c_str(), path_.c_str(), FALSE) != FALSE;
  }
  // The order matters. Both modules register the same class ids, so the copy is unregistered
  // first; the other way round it would remove the entries just written for the build's module.
  // The file must still exist for that step, and it must be gone before RemoveDirectoryW, which
  // removes only empty folders. The first result goes unchecked because a test may stop before the
  // copy was ever registered.
  ~ModuleCopy() {
    Regsvr32(true, path_);
    EXPECT_EQ(Regsvr32(false), 0u) << "the build's module registered again";
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool Copied() const { return copied_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring folder_;
  std::wstring path_;
  bool copied_ = false;
};

TEST(Registration, ModuleInAFolderNamedOutsideTheAnsiCodePageRegistersItsRealPath) {
  // Code page 1250 has all the accented letters used here, so it is the snowman, U+2603, that
  // keeps the name out of that page as well.
  ModuleCopy copy(L"Caisse \u017Dlu\u0165ou\u010Dk\u00FD \u2603");
  ASSERT_TRUE(copy.Copied()) << "QUILLET.OCX copied into " << copy.Path();
  // If the path survived the trip to ANSI and back, a module that stored its path as ANSI text
  // would pass the checks below too.
  ASSERT_NE(ToWide(ToAnsi(copy.Path())), copy.Path())
      << "the folder's name must not fit the ANSI code page";
  ASSERT_EQ(Regsvr32(false, copy.Path()), 0u) << "regsvr32 " << copy.Path();

  const std::wstring control = ToWide(kControlKey);
  const std::wstring page = ToWide(kPageKey);
  EXPECT_EQ(WideValue(control + L"\\InprocServer32"), copy.Path());
  EXPECT_EQ(WideValue(control + L"\\ToolboxBitmap32"), copy.Path() + L", 1");
  EXPECT_EQ(WideValue(page + L"\\InprocServer32"), copy.Path());
  // The type library's own registration (locale 409, the library's) names the copy as well.
  EXPECT_EQ(WideValue(ToWide(kLibKey) + kLibPlatform), copy.Path());
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. When creation fails
// the caller gets an empty pointer, so it should be tested before it is used.
ComPtr<IDispatch> CreateByProgId() {
  CLSID clsid = {};
  EXPECT_EQ(CLSIDFromProgID(L"QUILLET.QuilletCtrl.", &clsid), S_OK);
  EXPECT_EQ(clsid, kQuilletClsid);
  ComPtr<IDispatch> control;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&control)), S_OK);
  return control;
}

// The control's own ProgID (the one its CLSID names), the versioned one and the
// version-independent one: each makes the same control.
TEST(ModuleClient, EachOfItsThreeProgIdsCreatesTheControl) {
  for (const wchar_t* progId :
       {L"QUILLET.QuilletCtrl.", L"QUILLET.QuilletCtrl.1", L"QUILLET.QuilletCtrl"}) {
    SCOPED_TRACE(ToAnsi(progId));
    CLSID clsid = {};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_EQ(clsid, kQuilletClsid);
    ComPtr<IDispatch> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&control)), S_OK);
    Args args;
    // 15 is within the accepted range and is not the default of 10, so getting it back shows that
    // the call reached a working control.
    args.I2(15);
    CallResult r;
    testing::Invoke(control.Get(), 7, args, &r);  // SetConnectTimeout
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(V_VT(&r.value), VT_I2);
    EXPECT_EQ(V_I2(&r.value), 15) << "the control answers";
  }
  LPOLESTR own = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kQuilletClsid, &own), S_OK);
  // ProgIDFromCLSID allocates the string for the caller, so the holder takes it before the next
  // check.
  const ScopedCoMem<OLECHAR> ownHolder(own);
  EXPECT_EQ(ToAnsi(own), "QUILLET.QuilletCtrl.") << "the CLSID keeps its own ProgID";
}

TEST(ModuleClient, CallsEveryMethodByNameAndByDispid) {
  ComPtr<IDispatch> control = CreateByProgId();
  ASSERT_TRUE(control);
  // The result type decides how expected is read: for VT_BSTR it is the return code inside the
  // document, for VT_I2 the number in decimal. For VT_EMPTY only the type is checked.
  struct Case {
    const wchar_t* name;
    DISPID dispid;
    std::function<void(Args&)> args;
    VARTYPE result;
    std::string expected;  // VornReturnCode of a string result, or the number
  } cases[] = {
      // A request that does not parse ends before any setting or server is needed.
      {L"ProcessTransaction", 1,
       [](Args& a) { a.Bstr(L"<TStream>").I2(1).Bstr(L"pw").Bstr(L"T9"); }, VT_BSTR, "003050"},
      // An empty list, pinged; a refused port: quick answers that need no server.
      {L"ServerIPConfig", 2, [](Args& a) { a.Bstr(L"").I2(1); }, VT_BSTR, "000000"},
      {L"PingStoredServerList", 3, [](Args& a) { a.Bstr(L"9000").I2(1); }, VT_BSTR, "000000"},
      {L"CancelRequest", 4, [](Args&) {}, VT_EMPTY, ""},
      {L"GetIPAddressFromHostName", 5, [](Args& a) { a.Bstr(L"localhost").I2(1); }, VT_BSTR,
       "000000"},
      {L"PingServer", 6, [](Args& a) { a.Bstr(L"127.0.0.1").Bstr(L"1").I2(1); }, VT_BSTR,
       "000000"},
      {L"SetConnectTimeout", 7, [](Args& a) { a.I2(15); }, VT_I2, "15"},
      {L"SetResponseTimeout", 8, [](Args& a) { a.I2(120); }, VT_I2, "120"},
      // A Canadian request without its fields is refused before the PIN pad is opened.
      {L"ProcessCanadianTransaction", 9,
       [](Args& a) { a.Bstr(L"<TStream/>").I2(1).Bstr(L"pw").Bstr(L"T9"); }, VT_BSTR, "003050"},
  };
  for (const Case& c : cases) {
    // GetIDsOfNames takes non-const strings but only reads them, so casting away const does no
    // harm.
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = 0;
    ASSERT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK) << ToAnsi(c.name);
    EXPECT_EQ(id, c.dispid) << ToAnsi(c.name);
    Args args;
    c.args(args);
    CallResult r;
    // The call uses the DISPID from the table, not the one just looked up, as a host with the
    // number compiled in would do. The check above ties the two together.
    testing::Invoke(control.Get(), c.dispid, args, &r);
    ASSERT_EQ(r.hr, S_OK) << ToAnsi(c.name);
    // The type has to be right before the value is read, because V_I2 and the text accessor look
    // at different members of the same union.
    ASSERT_EQ(V_VT(&r.value), c.result) << ToAnsi(c.name);
    if (c.result == VT_BSTR) {
      EXPECT_EQ(Field(r.Text(), "VornReturnCode"), c.expected) << ToAnsi(c.name);
    } else if (c.result == VT_I2) {
      EXPECT_EQ(std::to_string(V_I2(&r.value)), c.expected) << ToAnsi(c.name);
    }
  }
}

// GetNames puts the method's own name first and its parameters after it. Eight places are enough
// for the longest entry here, ProcessTransaction with four parameters, which makes five. The
// strings belong to the caller, so each goes into a ScopedBstr. If the call fails, count stays 0
// and the empty list fails the comparison.
std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID id) {
  BSTR names[8] = {};
  UINT count = 0;
  info->GetNames(id, names, 8, &count);
  std::vector<std::string> out;
  for (UINT i = 0; i < count; ++i) {
    ScopedBstr name;
    name.reset(names[i]);
    out.push_back(BstrToAnsi(name.get()));
  }
  return out;
}

TEST(ModuleClient, TypeLibraryDescribesNineMethodsAndOneEvent) {
  ComPtr<IDispatch> control = CreateByProgId();
  ComPtr<IProvideClassInfo> provide;
  ASSERT_EQ(control.As(&provide), S_OK);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(provide->GetClassInfo(&coclass), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
  // The two implemented types are the dispatch interface and the event interface, which the loop
  // below visits by index.
  EXPECT_EQ(attr->cImplTypes, 2);
  // The attributes must go back to the type info that supplied them. The same pointer is then used
  // again for each interface.
  coclass->ReleaseTypeAttr(attr);

  // The array follows the order of the coclass's implemented types, because the index i selects
  // both the expected entry and the actual type.
  struct Interface {
    int implFlags;
    IID iid;
    bool hidden;
    std::vector<std::vector<std::string>> methods;  // by DISPID from 1: name, then arguments
  } interfaces[] = {
      {IMPLTYPEFLAG_FDEFAULT, kDQuilletIid, true,
       {{"ProcessTransaction", "XMLCommand", "ProcessControl", "ClientServerPassword", "UserTraceData"},
        {"ServerIPConfig", "HostList", "ProcessControl"},
        {"PingStoredServerList", "IpPort", "ProcessControl"},
        {"CancelRequest"},
        {"GetIPAddressFromHostName", "HostName", "ProcessControl"},
        {"PingServer", "IpAddress", "IpPort", "ProcessControl"},
        {"SetConnectTimeout", "Timeout"},
        {"SetResponseTimeout", "Timeout"},
        {"ProcessCanadianTransaction", "XMLCommand", "ProcessControl", "ClientServerPassword",
         "UserTraceData"}}},
      {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, kDQuilletEventsIid, false,
       {{"EventResponse", "RStream"}}},
  };
  for (UINT i = 0; i < 2; ++i) {
    const Interface& want = interfaces[i];
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, want.implFlags);
    HREFTYPE ref = 0;
    // The coclass gives only a reference handle for an implemented type; GetRefTypeInfo turns it
    // into the type info to inspect.
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &info), S_OK);
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, want.iid);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FHIDDEN) != 0, want.hidden);
    // Comparing the count catches a method that the library has and the list lacks, which the loop
    // over the list would miss.
    EXPECT_EQ(attr->cFuncs, want.methods.size());
    info->ReleaseTypeAttr(attr);
    for (size_t m = 0; m < want.methods.size(); ++m) {
      // DISPIDs start at 1 and vector indexes at 0, so index 8 checks DISPID 9,
      // ProcessCanadianTransaction. Parameter names are compared as well, in order.
      EXPECT_EQ(NamesOf(info.Get(), static_cast<MEMBERID>(m + 1)), want.methods[m]);
    }
  }

  ComPtr<ITypeLib> library;
  UINT index = 0;
  ASSERT_EQ(coclass->GetContainingTypeLib(&library, &index), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->guid, kQuilletLibId);
  // 1033 is 409 in hexadecimal, the locale folder that kLibPlatform names in the registry.
  EXPECT_EQ(libAttr->lcid, 1033u);
  EXPECT_EQ(libAttr->wMajorVerNum, 3);
  EXPECT_EQ(libAttr->wMinorVerNum, 0);
  library->ReleaseTLibAttr(libAttr);
  ScopedBstr name, doc, helpFile;
  // Member id -1 asks for the documentation of the library itself and not of one of its types. The
  // null skips the help context.
  ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), nullptr, helpFile.put()), S_OK);
  EXPECT_EQ(BstrToAnsi(name.get()), "QUILLETLib");
  EXPECT_EQ(BstrToAnsi(doc.get()), "Quillet ActiveX Control module");
  const std::string help = BstrToAnsi(helpFile.get());
  // Only the last 11 characters are compared, the length of "Quillet.hlp", so a folder in front of
  // the name does not matter. A shorter text is taken whole, since subtracting 11 from its
  // unsigned size would wrap around and make substr throw.
  EXPECT_EQ(help.substr(help.size() >= 11 ? help.size() - 11 : 0), "Quillet.hlp");
}

// An exported function of a loaded module, by name.
template <typename F>
F Function(HMODULE module, const char* name) {
  // Gives null when the module has no such export, so callers assert the pointer before calling
  // it. The step through void* avoids a cast between unrelated function types.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The negative height makes row 0 the top row. Pixels take 32 bits whatever the display's depth,
// so a 160 by 80 bitmap holds 51,200 bytes. The bits pointer is dropped because pixels are read
// through the DC.
HBITMAP CreateCaptureBitmap(HDC dc, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Captures a window's client area into a memory bitmap, for reading pixels.
class WindowCapture {
 public:
  WindowCapture(HWND window, int width, int height)
      : width_(width),
        height_(height),
        dc_(CreateCompatibleDC(nullptr)),
        bitmap_(CreateCaptureBitmap(dc_.get(), width, height)),
        selected_(dc_.get(), bitmap_.get()) {
    // Without a window the bitmap is left undrawn, as a surface for the caller; the hosting test
    // draws its reference picture on one.
    if (!window) return;
    ScopedWindowDc source(window);
    // Copies what the window shows at this moment, so the caller has to see that it is painted
    // first.
    BitBlt(dc_.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
  }
  HDC dc() const { return dc_.get(); }
  COLORREF At(int x, int y) const { return GetPixel(dc_.get(), x, y); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  // The order of these three members matters: the bitmap is made from the DC, and the selection
  // needs both. Destruction runs in reverse, so the selection goes before the bitmap, which GDI
  // will not delete while it is selected into a DC.
  ScopedMemoryDc dc_;
  ScopedGdiObject bitmap_;
  ScopedSelectObject selected_;
};

TEST(ModuleHosting, WinesAtlHostActivatesThePaintedControlInPlace) {
  HMODULE atl = LoadLibraryW(L"atl.dll");
  ASSERT_TRUE(atl);
  auto init = Function<BOOL(WINAPI*)()>(atl, "AtlAxWinInit");
  auto getControl = Function<HRESULT(WINAPI*)(HWND, IUnknown**)>(atl, "AtlAxGetControl");
  ASSERT_TRUE(init && getControl);
  // AtlAxWinInit registers the AtlAxWin window class, so it has to run before the host window is
  // created.
  ASSERT_TRUE(init());

  // An AtlAxWin window takes its window text as the name of the control to create, so creating the
  // window also creates and hosts the control.
  ScopedWindow host(CreateWindowExW(0, L"AtlAxWin", L"QUILLET.QuilletCtrl.", WS_POPUP | WS_VISIBLE,
                                    0, 0, 160, 80, nullptr, nullptr, GetModuleHandleW(nullptr),
                                    nullptr));
  ASSERT_TRUE(host);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(getControl(host.get(), &unknown), S_OK);
  ComPtr<IOleInPlaceObject> inPlace;
  ASSERT_EQ(unknown.As(&inPlace), S_OK);
  HWND window = nullptr;
  ASSERT_EQ(inPlace->GetWindow(&window), S_OK) << "the host activated the control in place";
  EXPECT_EQ(GetParent(window), host.get());
  EXPECT_TRUE(IsWindowVisible(window));
  RECT client = {};
  GetClientRect(window, &client);
  // The control has to fill the host exactly, because the comparison below assumes 160 by 80
  // pixels.
  EXPECT_EQ(client.right, 160);
  EXPECT_EQ(client.bottom, 80);

  // RDW_UPDATENOW paints the window before the call returns, so the capture on the next line sees
  // the finished picture.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  WindowCapture painted(window, 160, 80);
  // Wine's ATL host has no ambient properties, so the colour is the platform's default.
  const COLORREF back = GetSysColor(COLOR_WINDOW);
  // The expected picture is drawn with plain GDI calls: the background colour, then icon 1 from
  // the module itself. GetModuleHandleW finds the module because hosting the control has loaded
  // it.
  WindowCapture reference(nullptr, 160, 80);
  ScopedGdiObject brush(CreateSolidBrush(back));
  const RECT all = {0, 0, 160, 80};
  FillRect(reference.dc(), &all, static_cast<HBRUSH>(brush.get()));
  DrawIcon(reference.dc(), 30, 5, LoadIconW(GetModuleHandleW(L"QUILLET.OCX"), MAKEINTRESOURCEW(1)));
  int iconPixels = 0, differing = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 160; ++x) {
      // Counts what the icon adds to the reference. If the icon failed to load, the reference
      // would be plain background and would match a control that painted no icon, so a minimum of
      // 200 such pixels is required below.
      if (reference.At(x, y) != back) ++iconPixels;
      if (painted.At(x, y) != reference.At(x, y)) ++differing;
    }
  }
  // Two points clear of the icon, above left and below right of it, check the background without
  // relying on the reference.
  EXPECT_EQ(painted.At(2, 2), back);
  EXPECT_EQ(painted.At(150, 70), back);
  EXPECT_GT(iconPixels, 200);
  EXPECT_EQ(differing, 0) << "the painted control is the background and the icon at (30, 5)";
  // Both references are given up before the host window is destroyed at the end of the scope.
  inPlace.Reset();
  unknown.Reset();
}

TEST(ModuleHosting, PropertyPageSaysThereIsNothingToModify) {
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(kQuilletPropPageClsid, nullptr, CLSCTX_INPROC_SERVER,
                             IID_PPV_ARGS(&page)),
            S_OK);
  PROPPAGEINFO info = {};
  info.cb = sizeof info;
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  // The page allocates the title and the caller has to free it, so the holder takes it before the
  // checks. It may be null, which the comparison reads as empty text.
  const ScopedCoMem<OLECHAR> title(info.pszTitle);
  EXPECT_EQ(ToAnsi(info.pszTitle ? info.pszTitle : L""), "General");
  EXPECT_GT(info.size.cx, 0);
  EXPECT_GT(info.size.cy, 0);

  ComPtr<IDispatch> control = CreateByProgId();
  IUnknown* objects[] = {control.Get()};
  // The page is given its objects before it is activated, in the order a property frame uses.
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ScopedWindow frame(CreateWindowExW(0, L"Static", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400, 150,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  const RECT rect = {0, 0, info.size.cx, info.size.cy};
  ASSERT_EQ(page->Activate(frame.get(), &rect, TRUE), S_OK);
  ASSERT_EQ(page->Show(SW_SHOW), S_OK);
  // The frame has no other children, so its first child is the page's dialog.
  HWND dialog = GetWindow(frame.get(), GW_CHILD);
  ASSERT_TRUE(dialog);
  char text[64] = {};
  GetDlgItemTextA(dialog, 201, text, sizeof text);
  EXPECT_STREQ(text, "No Modifiable properties.");
  // S_FALSE means that the page has no changes waiting; Apply must still succeed when there is
  // nothing to apply.
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // Deactivate must destroy the dialog and not just hide it, so the old handle no longer names a
  // window.
  EXPECT_FALSE(IsWindow(dialog));
  // An empty list makes the page let go of the control it was given.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST(ModuleLifetime, CanUnloadOnlyWhenNothingOfItLives) {
  // GetModuleHandleW neither loads the module nor adds a reference, so the lookup does not itself
  // keep the module in memory.
  HMODULE module = GetModuleHandleW(L"QUILLET.OCX");
  ASSERT_TRUE(module) << "an earlier test loaded the module";
  auto canUnload = Function<HRESULT(STDAPICALLTYPE*)()>(module, "DllCanUnloadNow");
  ASSERT_TRUE(canUnload) << "exported undecorated";
  // This is the starting point for the checks below: an object that an earlier test left alive
  // would show up here, not as a puzzling result further down.
  EXPECT_EQ(canUnload(), S_OK);
  {
    ComPtr<IDispatch> control = CreateByProgId();
    EXPECT_EQ(canUnload(), S_FALSE) << "a live control holds the module";
  }
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kQuilletClsid, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory released, the lock alone must keep the module loaded; a factory still held
  // could hide a lock that does nothing.
  factory.Reset();
  EXPECT_EQ(canUnload(), S_FALSE) << "a server lock holds the module";
  ASSERT_EQ(CoGetClassObject(kQuilletClsid, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)),
            S_OK);
  // The lock was taken through another factory object, now released. Undoing it through this one
  // shows that the lock count belongs to the module and not to a single factory.
  factory->LockServer(FALSE);
  factory.Reset();
  EXPECT_EQ(canUnload(), S_OK);
}

TEST(ScriptClient, JScriptByEachProgIdSetsTimeoutsAndCancelsWhileIdle) {
  std::string output;
  // The path is quoted because it may contain spaces, and //nologo keeps the script host's banner
  // out of the output. The script reports its verdict as the exit code, 0 for success, and its
  // output is shown when the check fails.
  const DWORD code = RunProgram(L"cscript.exe //nologo \"" + WindowsPath(QUILLET_SCRIPT_DIR) +
                                    L"\\timeouts_client.js\"",
                                &output);
  EXPECT_EQ(code, 0u) << output;
}

}  // namespace
}  // namespace quillet
