// The version resource of QUILLET.OCX and of every program beside it, read as Windows reads it:
// each names the release that VERSION holds and the build text of the tree it was built from.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/text.h"
#include "quillet_version.h"
#include "tests/control/module_test_support.h"

namespace quillet {
namespace {

using testing::WindowsPath;

// The release number in VERSION at the top of the source tree, read at run time, so that a
// module stamped with anything else fails here.
struct Release {
  unsigned major = 0, minor = 0, patch = 0;
  std::string Text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  }
};

bool ReadRelease(Release& release) {
  FILE* file = _wfopen(WindowsPath(QUILLET_VERSION_FILE).c_str(), L"r");
  if (!file) return false;
  const int read = std::fscanf(file, "%u.%u.%u", &release.major, &release.minor, &release.patch);
  std::fclose(file);
  return read == 3;
}

// A module's version resource, whole.
class VersionResource {
 public:
  explicit VersionResource(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool Found() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // A string of the US English, Unicode table, the one block each module has.
  std::string Text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data_.data(), path.c_str(), &value, &length) || !value) return "<missing>";
    return ToAnsi(static_cast<const wchar_t*>(value));
  }

 private:
  std::vector<BYTE> data_;
};

TEST(VersionResource, EveryModuleNamesTheReleaseAndTheBuild) {
  Release release;
  ASSERT_TRUE(ReadRelease(release)) << "VERSION read from " << QUILLET_VERSION_FILE;
  const std::string fileVersion = release.Text() + ".0";
  const DWORD versionHigh = MAKELONG(release.minor, release.major);
  const DWORD versionLow = MAKELONG(0, release.patch);

  // The build text starts with the number: alone for a tagged release, or followed by the
  // commit of an untagged build.
  const std::string build = kQuilletBuildText;
  EXPECT_TRUE(build == release.Text() || build.rfind(release.Text() + ", untagged build from ", 0) == 0)
      << "the build text \"" << build << "\"";

  struct Module {
    const char* file;
    const char* originalName;
    DWORD fileType;
    const char* description;
  } modules[] = {
      {QUILLET_OCX_FILE, "QUILLET.OCX", VFT_DLL, "Quillet ActiveX Control Module"},
      {QUILLET_CONFIG_FILE, "QuilletConfig.exe", VFT_APP, "Quillet configuration tool"},
      {QUILLET_SAMPLE_HOST_FILE, "QuilletSampleHost.exe", VFT_APP, "Quillet sample POS host"},
      {QUILLET_PAY_SERVER_FILE, "QuilletPayServer.exe", VFT_APP, "Quillet simulated payment server"},
      {QUILLET_PIN_PAD_SIM_FILE, "QuilletPinPadSim.exe", VFT_APP, "Quillet simulated PIN pad"},
  };
  for (const Module& m : modules) {
    SCOPED_TRACE(m.originalName);
    VersionResource resource(WindowsPath(m.file));
    ASSERT_TRUE(resource.Found()) << "GetFileVersionInfo of " << m.file;
    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_TRUE(fixed) << "VerQueryValue of the fixed part";
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh) << "FILEVERSION, wanted " << fileVersion;
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow) << "FILEVERSION, wanted " << fileVersion;
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh) << "PRODUCTVERSION, wanted " << fileVersion;
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow) << "PRODUCTVERSION, wanted " << fileVersion;
    EXPECT_EQ(fixed->dwFileType, m.fileType);
    EXPECT_EQ(resource.Text(L"FileVersion"), fileVersion);
    EXPECT_EQ(resource.Text(L"ProductVersion"), fileVersion);
    EXPECT_EQ(resource.Text(L"Comments"), build);
    EXPECT_EQ(resource.Text(L"OriginalFilename"), m.originalName);
    EXPECT_EQ(resource.Text(L"FileDescription"), m.description);
    EXPECT_EQ(resource.Text(L"CompanyName"), "Quillet");
    EXPECT_NE(resource.Text(L"ProductName").find("Quillet"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillet
