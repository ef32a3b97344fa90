// Prints every registry key and value of ours, one line each and sorted, in each registry view
// this process can see (both on a 64-bit system, one on a 32-bit one): the control's classes and
// ProgIDs, its type library and interfaces, and the machine's setting key (its values by name and
// type only: the setting is a secret). Two dumps compare key for key.
//
//   registry_dump
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "control/quillet_guids.h"
#include "framework/ole_object_factory.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"

namespace quillet {
namespace {

void Walk(HKEY root, const std::wstring& path, REGSAM view, const std::string& prefix,
          bool valuesHidden, std::vector<std::string>& lines) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return;
  lines.push_back(prefix + ToAnsi(path));
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    DWORD nameLength = 256;
    BYTE data[2048] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, data, &size) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string line = prefix;
    line.append(ToAnsi(path)).append(" : ").append(name[0] ? ToAnsi(name) : "(default)");
    line.append(" = ").append(std::to_string(type)).append(":");
    if (!valuesHidden && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      line.append(ToAnsi(std::wstring(reinterpret_cast<const wchar_t*>(data))));
    } else {
      line.append("(").append(std::to_string(size)).append(" bytes)");
    }
    lines.push_back(line);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    Walk(root, path + L"\\" + name, view, prefix, valuesHidden, lines);
  }
}

}  // namespace
}  // namespace quillet

int main() {
  using namespace quillet;
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const bool twoViews = sizeof(void*) == 8 || wow64;
  struct View {
    const char* name;
    REGSAM flag;
  };
  std::vector<View> views = {{"32-bit", KEY_WOW64_32KEY}};
  if (twoViews) views.push_back({"64-bit", KEY_WOW64_64KEY});

  const std::wstring classes[] = {
      ToWide(kQuilletProgId),
      L"QUILLET.QuilletCtrl",
      L"QUILLET.QuilletCtrl.1",
      L"CLSID\\" + ToWide(GuidText(kQuilletClsid)),
      L"CLSID\\" + ToWide(GuidText(kQuilletPropPageClsid)),
      L"TypeLib\\" + ToWide(GuidText(kQuilletLibId)),
      L"Interface\\" + ToWide(GuidText(kDQuilletIid)),
      L"Interface\\" + ToWide(GuidText(kDQuilletEventsIid)),
  };
  std::vector<std::string> lines;
  for (const View& view : views) {
    const std::string prefix = std::string(view.name) + " HKCR\\";
    for (const std::wstring& key : classes) {
      Walk(HKEY_CLASSES_ROOT, key, view.flag, prefix, false, lines);
    }
    Walk(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillet", view.flag, std::string(view.name) + " HKLM\\",
         true, lines);
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
