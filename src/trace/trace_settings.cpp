// Reading, storing and clearing the trace settings.
#include "trace/trace_settings.h"

#include <vector>

#include "framework/scoped_handle.h"
#include "security/passphrase_setting.h"
#include "security/settings_key.h"

namespace quillet {
namespace {

constexpr DWORD kMaxFolderChars = 1024;
constexpr const wchar_t* kTraceValues[] = {kTraceLevelValue, kTraceFolderValue,
                                           kTraceFileBytesValue, kTraceFilesValue};

bool ReadNumber(HKEY key, const wchar_t* name, DWORD& value) {
  DWORD type = 0;
  DWORD number = 0;
  DWORD size = sizeof(number);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(number))
    return false;
  value = number;
  return true;
}

DWORD Within(DWORD value, DWORD low, DWORD high) {
  return value < low ? low : value > high ? high : value;
}

std::wstring ReadText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 ||
      size > kMaxFolderChars * sizeof(wchar_t))
    return std::wstring();
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return std::wstring();
  return std::wstring(text.data());
}

std::wstring Expand(const std::wstring& text) {
  wchar_t expanded[kMaxFolderChars];
  const DWORD length = ExpandEnvironmentStringsW(text.c_str(), expanded, kMaxFolderChars);
  if (length == 0 || length > kMaxFolderChars) return text;
  return expanded;
}

LONG SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value));
}

}  // namespace

std::wstring TraceSettings::EffectiveFolder() const {
  return folder.empty() ? DefaultTraceFolder() : Expand(folder);
}

std::wstring DefaultTraceFolder() {
  std::wstring base = Expand(L"%ProgramData%");
  if (base.empty() || base[0] == L'%') base = Expand(L"%ALLUSERSPROFILE%");
  if (base.empty() || base[0] == L'%') base = L"C:\\ProgramData";
  return base + L"\\Quillet\\Trace";
}

const char* TraceLevelName(TraceLevel level) {
  switch (level) {
    case TraceLevel::kOff:
      return "off";
    case TraceLevel::kNormal:
      return "normal";
    case TraceLevel::kFull:
      return "full";
  }
  return "full";
}

TraceSettings ReadTraceSettings() {
  TraceSettings settings;
  ScopedRegKey key;
  if (OpenSettingsKeyToRead(key) != ERROR_SUCCESS) return settings;
  DWORD number = 0;
  if (ReadNumber(key.get(), kTraceLevelValue, number)) {
    settings.level = static_cast<TraceLevel>(Within(number, 0, 2));
  }
  if (ReadNumber(key.get(), kTraceFileBytesValue, number)) {
    settings.fileBytes = Within(number, kMinTraceFileBytes, kMaxTraceFileBytes);
  }
  if (ReadNumber(key.get(), kTraceFilesValue, number)) {
    settings.files = Within(number, kMinTraceFiles, kMaxTraceFiles);
  }
  settings.folder = ReadText(key.get(), kTraceFolderValue);
  return settings;
}

DWORD StoreTraceSettings(const TraceSettings& settings) {
  if (static_cast<DWORD>(settings.level) > static_cast<DWORD>(TraceLevel::kFull) ||
      settings.fileBytes < kMinTraceFileBytes || settings.fileBytes > kMaxTraceFileBytes ||
      settings.files < kMinTraceFiles || settings.files > kMaxTraceFiles ||
      settings.folder.size() >= kMaxFolderChars ||
      settings.folder.find(L'\0') != std::wstring::npos)
    return ERROR_INVALID_DATA;
  ScopedRegKey key;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0, nullptr, 0,
                            KEY_SET_VALUE | kQuilletRegistryView, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  if ((rc = SetNumber(key.get(), kTraceLevelValue, static_cast<DWORD>(settings.level))) !=
          ERROR_SUCCESS ||
      (rc = SetNumber(key.get(), kTraceFileBytesValue, settings.fileBytes)) != ERROR_SUCCESS ||
      (rc = SetNumber(key.get(), kTraceFilesValue, settings.files)) != ERROR_SUCCESS)
    return static_cast<DWORD>(rc);
  if (settings.folder.empty()) {
    rc = RegDeleteValueW(key.get(), kTraceFolderValue);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(rc);
  }
  const DWORD bytes = static_cast<DWORD>((settings.folder.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(RegSetValueExW(key.get(), kTraceFolderValue, 0, REG_EXPAND_SZ,
                                           reinterpret_cast<const BYTE*>(settings.folder.c_str()),
                                           bytes));
}

DWORD ClearTraceSettings() {
  for (const wchar_t* name : kTraceValues) {
    const DWORD rc = ClearQuilletSetting(name);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace quillet
