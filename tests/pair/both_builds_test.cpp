// The 32-bit and the 64-bit control installed side by side in one 64-bit prefix, as on a 64-bit
// Windows with hosts of both widths: each script host gets the build of its own width by the one
// ProgID, the SharedPassphrase set by either build's QuilletConfig serves both controls, and
// unregistering one build leaves the other creatable and working.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/quillet_guids.h"
#include "framework/ole_object_factory.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "security/passphrase_setting.h"
#include "tests/control/module_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

using testing::ChildProcess;
using testing::RunProgram;
using testing::WindowsPath;

// One width of the pair: its build's files, the prefix's programs of that width (a 64-bit process
// sees the 64-bit ones in system32 and the 32-bit ones in syswow64) and its view of the registry.
struct Width {
  const char* name;
  const char* module;
  const char* config;
  const wchar_t* systemFolder;
  REGSAM view;
  const wchar_t* platform;  // the type library's entry
};

const Width kX86 = {"32-bit", QUILLET_X86_OCX_FILE, QUILLET_X86_CONFIG_FILE,
                    L"C:\\windows\\syswow64\\", KEY_WOW64_32KEY, L"win32"};
const Width kX64 = {"64-bit", QUILLET_OCX_FILE, QUILLET_CONFIG_FILE, L"C:\\windows\\system32\\",
                    KEY_WOW64_64KEY, L"win64"};

// regsvr32 of the width's own kind, as an installer runs it; its exit code.
DWORD Regsvr32(const Width& width, bool unregister) {
  std::string output;
  return RunProgram(std::wstring(width.systemFolder) + L"regsvr32.exe /s " +
                        (unregister ? L"/u " : L"") + L"\"" + WindowsPath(width.module) + L"\"",
                    &output);
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A key's default value in the given view of HKEY_CLASSES_ROOT; empty when it is not there.
std::wstring DefaultValue(const std::wstring& key, REGSAM view) {
  ScopedRegKey handle;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | view, handle.put()) !=
      ERROR_SUCCESS) {
    return L"";
  }
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof path - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(handle.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"";
  }
  return path;
}

bool KeyExists(const std::wstring& key, REGSAM view) {
  ScopedRegKey handle;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, handle.put()) ==
         ERROR_SUCCESS;
}

const std::wstring kControlKey = L"CLSID\\" + ToWide(GuidText(kQuilletClsid));
const std::wstring kLibraryKey = L"TypeLib\\" + ToWide(GuidText(kQuilletLibId)) + L"\\3.0";
const std::wstring kInterfaceKeys[] = {L"Interface\\" + ToWide(GuidText(kDQuilletIid)),
                                       L"Interface\\" + ToWide(GuidText(kDQuilletEventsIid))};

// The module the width's view of the registry names for the control: what a host of that width
// loads, since a process can load a module of its own width only.
std::wstring RegisteredModule(const Width& width) {
  return DefaultValue(kControlKey + L"\\InprocServer32", width.view);
}

// The width's own entry of the type library and of its interfaces, which a host of that width
// needs to call the control from another apartment.
void ExpectLibraryEntriesOf(const Width& width) {
  EXPECT_TRUE(SameFile(DefaultValue(kLibraryKey + L"\\409\\" + width.platform, width.view),
                       WindowsPath(width.module)))
      << "the library's " << ToAnsi(width.platform) << " entry of the " << width.name << " build";
  for (const std::wstring& key : kInterfaceKeys) {
    EXPECT_EQ(DefaultValue(key + L"\\TypeLib", width.view), ToWide(GuidText(kQuilletLibId)))
        << ToAnsi(key) << " in the " << width.name << " view";
  }
  const std::wstring module = WindowsPath(width.module);
  EXPECT_TRUE(SameFile(DefaultValue(kLibraryKey + L"\\HELPDIR", 0),
                       module.substr(0, module.find_last_of(L'\\') + 1)))
      << "the library's help folder is the " << width.name << " build's";
}

// What one script host run showed.
struct ScriptRun {
  bool created = false;
  DWORD exitCode = ChildProcess::kNoExitCode;
  std::string output;
};

// Runs tests/pair/both_builds.js under the width's cscript against the server's port.
ScriptRun RunScriptHost(const Width& width, unsigned short port) {
  ScriptRun run;
  run.exitCode = RunProgram(std::wstring(width.systemFolder) + L"cscript.exe //nologo \"" +
                                WindowsPath(QUILLET_PAIR_SCRIPT) + L"\" " + std::to_wstring(port),
                            &run.output);
  run.created = run.output.find("created") == 0;
  return run;
}

// Stores the passphrase with one width's QuilletConfig, from its standard input; its exit code.
DWORD SetPassphraseWith(const Width& width, const char* passphrase) {
  ChildProcess config;
  if (!config.Start(L"\"" + WindowsPath(width.config) + L"\" set-passphrase")) {
    return ChildProcess::kNoExitCode;
  }
  config.WriteInput(std::string(passphrase) + "\n");
  return config.WaitForExit();
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Both builds registered, the test passphrase set and a server that knows it; both unregistered
// afterwards, the machine's own setting put back.
class BothBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {kX86.module, kX86.config}) {
      if (!Exists(file)) {
        GTEST_SKIP() << "the 32-bit build is not there (" << file
                     << "): ./quillet build --arch x86 makes it";
      }
    }
    saved_ = std::make_unique<testing::SavedPassphraseSetting>();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              StoreSharedPassphrase(cipher_vectors::kPassphrase));
    ASSERT_TRUE(server_.Start(cipher_vectors::kPassphrase, {})) << server_.GetErrorText();
    for (const Width* width : {&kX86, &kX64}) {
      ASSERT_EQ(Regsvr32(*width, false), 0u) << "regsvr32 of the " << width->name << " build";
    }
  }
  void TearDown() override {
    if (!saved_) return;
    Regsvr32(kX86, true);
    Regsvr32(kX64, true);
    server_.Stop();
    saved_.reset();
  }

  // The width's view names its own build, and the width's script host made the control by
  // ProgID and was approved.
  void ExpectApprovedWithItsOwnBuild(const Width& width) {
    EXPECT_TRUE(SameFile(RegisteredModule(width), WindowsPath(width.module)))
        << "the " << width.name << " view names \"" << ToAnsi(RegisteredModule(width))
        << "\", not its own build " << width.module;
    const ScriptRun run = RunScriptHost(width, server_.Port());
    ASSERT_TRUE(run.created) << width.name << " cscript: " << run.output;
    EXPECT_EQ(run.exitCode, 0u) << width.name << " cscript: " << run.output;
    EXPECT_NE(run.output.find("<UserTraceData>pair</UserTraceData>"), std::string::npos)
        << run.output;
  }

  PayServer server_;

 private:
  std::unique_ptr<testing::SavedPassphraseSetting> saved_;
};

TEST_F(BothBuilds, EachScriptHostGetsTheBuildOfItsOwnWidth) {
  for (const Width* width : {&kX86, &kX64}) ExpectApprovedWithItsOwnBuild(*width);
}

// The setting lives in one view of the registry: whichever tool stored it, both controls read it.
TEST_F(BothBuilds, ThePassphraseStoredByOneBuildsToolServesTheOthersControl) {
  const struct {
    const Width* tool;
    const Width* host;
  } cases[] = {{&kX86, &kX64}, {&kX64, &kX86}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored by the ") + c.tool->name + " QuilletConfig, read by the " +
                 c.host->name + " control");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
    ASSERT_EQ(SetPassphraseWith(*c.tool, cipher_vectors::kPassphrase), 0u);
    ExpectApprovedWithItsOwnBuild(*c.host);
  }
}

TEST_F(BothBuilds, UnregisteringOneBuildLeavesTheOtherWorking) {
  const struct {
    const Width* removed;
    const Width* kept;
  } cases[] = {{&kX86, &kX64}, {&kX64, &kX86}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("the ") + c.removed->name + " build unregistered");
    ASSERT_EQ(Regsvr32(*c.removed, true), 0u);
    ExpectApprovedWithItsOwnBuild(*c.kept);
    ExpectLibraryEntriesOf(*c.kept);
    // The ProgIDs are shared keys: the kept build still answers to each of them.
    for (const char* progId :
         {kQuilletProgId, kQuilletVersionedProgId, kQuilletVersionIndependentProgId}) {
      EXPECT_EQ(DefaultValue(ToWide(progId) + L"\\CLSID", 0), ToWide(GuidText(kQuilletClsid)))
          << progId;
    }
    EXPECT_FALSE(KeyExists(kLibraryKey + L"\\409\\" + c.removed->platform, 0));
    // A host of the removed build's width meets what a host of the wrong width meets.
    EXPECT_EQ(RegisteredModule(*c.removed), L"") << "the removed build's view still names it";
    const ScriptRun orphan = RunScriptHost(*c.removed, server_.Port());
    EXPECT_FALSE(orphan.created) << orphan.output;
    EXPECT_EQ(orphan.exitCode, 3u) << orphan.output;
    // JScript's words for the class that is not registered in its view.
    EXPECT_NE(orphan.output.find("not created: 0x800a01ad"), std::string::npos) << orphan.output;
    ASSERT_EQ(Regsvr32(*c.removed, false), 0u);
  }
}

// Unregistering both, in either order, leaves nothing of ours in either view.
TEST_F(BothBuilds, UnregisteringBothLeavesNothingInEitherView) {
  const struct {
    const Width* first;
    const Width* second;
  } cases[] = {{&kX86, &kX64}, {&kX64, &kX86}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("the ") + c.first->name + " build unregistered first");
    ASSERT_EQ(Regsvr32(*c.first, true), 0u);
    ASSERT_EQ(Regsvr32(*c.second, true), 0u);
    std::vector<std::wstring> keys = {ToWide(kQuilletProgId), ToWide(kQuilletVersionedProgId),
                                      ToWide(kQuilletVersionIndependentProgId), kControlKey,
                                      L"CLSID\\" + ToWide(GuidText(kQuilletPropPageClsid)),
                                      L"TypeLib\\" + ToWide(GuidText(kQuilletLibId))};
    keys.insert(keys.end(), std::begin(kInterfaceKeys), std::end(kInterfaceKeys));
    for (const std::wstring& key : keys) {
      for (const Width* view : {&kX86, &kX64}) {
        EXPECT_FALSE(KeyExists(key, view->view)) << ToAnsi(key) << " in the " << view->name
                                                 << " view";
      }
    }
    for (const Width* width : {&kX86, &kX64}) ASSERT_EQ(Regsvr32(*width, false), 0u);
  }
}

// The application manifest a program carries (resource 1 of RT_MANIFEST), or empty without one.
std::string ManifestOf(const char* program) {
  const HMODULE image = LoadLibraryExW(WindowsPath(program).c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return "";
  std::string text;
  if (HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), RT_MANIFEST)) {
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    if (bytes != nullptr) text.assign(bytes, SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

// Windows sends the registry writes of a 32-bit program that declares no execution level, run
// without elevation, to the user's own VirtualStore and reports success: the 32-bit tool would say
// "stored" while the machine's value, which the 64-bit control reads, stayed as it was, and the
// tills of the two widths would log in with different passphrases. (Wine does not virtualize, so
// the declaration itself is what can be shown here.) Declared, the write is refused: exit 3.
TEST(BothBuildsTools, EachQuilletConfigDeclaresItsExecutionLevel) {
  for (const Width* width : {&kX86, &kX64}) {
    if (!Exists(width->config)) GTEST_SKIP() << width->config << " is not built";
    const std::string manifest = ManifestOf(width->config);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
        << "the " << width->name << " QuilletConfig's manifest: \"" << manifest << "\"";
  }
}

}  // namespace
}  // namespace quillet
