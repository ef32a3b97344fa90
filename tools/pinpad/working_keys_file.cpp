// WorkingKeysFile: three keys, one a line, protected with CryptProtectData in a file.
#include "tools/pinpad/working_keys_file.h"

#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "core/wiped_text.h"
#include "framework/scoped_handle.h"

namespace quillet {

namespace {

// Far above three keys of any length the simulators use.
constexpr DWORD kMaxFileSize = 16 * 1024;
// Stored by CryptProtectData along with the keys; ReadWorkingKeysFile passes null for the
// description, so it is never compared.
constexpr wchar_t kDescription[] = L"Quillet simulator working keys";

// A key as the simulators make and accept them: hexadecimal digits, at most 64.
bool IsKeyText(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

// Owns the output of CryptProtectData / CryptUnprotectData; wipes it before LocalFree.
struct CryptBlob {
  // Zeroed at first, so when the crypt call fails without filling it the destructor has nothing to
  // wipe or free.
  DATA_BLOB blob = {};
  CryptBlob() = default;
  CryptBlob(const CryptBlob&) = delete;
  CryptBlob& operator=(const CryptBlob&) = delete;
  ~CryptBlob() {
    if (blob.pbData) {
      WipeBytes(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

// True only when the whole file is in bytes. On false, missing tells a file that is not there yet
// from one that is there but could not be used.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes, bool& missing) {
  missing = false;
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // A missing folder counts as a missing file: before the first write neither exists.
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  const DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE || size == 0 || size > kMaxFileSize) return false;
  bytes.resize(size);
  DWORD read = 0;
  return ReadFile(file.get(), bytes.data(), size, &read, nullptr) && read == size;
}

// The folder of path, made when missing (its own parent must be there).
bool MakeFolderOf(const std::string& path) {
  // Only the last folder is made: for "a\b\keys" that is "a\b", and it fails unless "a" exists. A
  // bare file name needs no folder.
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = path.substr(0, slash);
  return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

void WipeWorkingKeys(WorkingKeys& keys) {
  WipeText(keys.macKey);
  WipeText(keys.pinKey);
  WipeText(keys.fieldKey);
}

KeysFileRead ReadWorkingKeysFile(const std::string& path, WorkingKeys& keys) {
  std::vector<BYTE> stored;
  bool missing = false;
  if (!ReadWholeFile(path, stored, missing)) {
    return missing ? KeysFileRead::kMissing : KeysFileRead::kUnreadable;
  }
  DATA_BLOB in = {static_cast<DWORD>(stored.size()), stored.data()};
  CryptBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    return KeysFileRead::kUnreadable;
  }
  std::string text(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
  WorkingKeys read;
  // The same order as WriteWorkingKeysFile appends them; the lines carry no names, so both must
  // change together.
  std::string* const parts[] = {&read.macKey, &read.pinKey, &read.fieldKey};
  size_t at = 0;
  bool whole = true;
  // Each key ends at its newline: for "AA\nBB\nCC\n" at moves 0, 3, 6, 9, and 9 is the text's
  // size. A last line without its newline is not whole.
  for (std::string* part : parts) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      whole = false;
      break;
    }
    part->assign(text, at, end - at);
    at = end + 1;
  }
  // Requiring at to reach the end refuses anything after the third key.
  whole = whole && at == text.size() && IsKeyText(read.macKey) && IsKeyText(read.pinKey) &&
          IsKeyText(read.fieldKey);
  WipeText(text);
  if (!whole) {
    WipeWorkingKeys(read);
    return KeysFileRead::kUnreadable;
  }
  // The caller's keys change only from here on, so every failure above leaves them as they were.
  WipeWorkingKeys(keys);
  keys = read;
  WipeWorkingKeys(read);
  return KeysFileRead::kRead;
}

bool WriteWorkingKeysFile(const std::string& path, const WorkingKeys& keys) {
  std::string text;
  // Room for the keys and three newlines, 51 bytes for keys of 16, so appending never reallocates
  // and leaves a stray copy of a key in freed memory.
  text.reserve(keys.macKey.size() + keys.pinKey.size() + keys.fieldKey.size() + 3);
  text += keys.macKey;
  text += '\n';
  text += keys.pinKey;
  text += '\n';
  text += keys.fieldKey;
  text += '\n';
  // CryptProtectData only reads the input, whatever its declaration says.
  DATA_BLOB in = {static_cast<DWORD>(text.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
  CryptBlob out;
  const bool protectedOk = CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr,
                                            CRYPTPROTECT_UI_FORBIDDEN, &out.blob) != FALSE;
  // Wiped before the result is looked at, so the failure return is covered too.
  WipeText(text);
  if (!protectedOk || !MakeFolderOf(path)) return false;

  // A name of this process's own: two simulators of one file never write the same new file.
  const std::string fresh = path + "." + std::to_string(GetCurrentProcessId()) + ".new";
  {
    // Opened without sharing, so the handle must close at the end of this block before the file
    // can be moved. CREATE_ALWAYS overwrites a leftover of the same name.
    ScopedHandle file(CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Flushed before the move, so path does not come to name a file whose bytes are still only in
    // the cache.
    const bool whole = WriteFile(file.get(), out.blob.pbData, out.blob.cbData, &written, nullptr) &&
                       written == out.blob.cbData && FlushFileBuffers(file.get());
    if (!whole) {
      // Closed first, since DeleteFileA fails while this unshared handle is open.
      file.reset();
      DeleteFileA(fresh.c_str());
      return false;
    }
  }
  // Until this succeeds the old file stays in place under path; on failure only the new one is
  // removed.
  if (!MoveFileExA(fresh.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(fresh.c_str());
    return false;
  }
  return true;
}

std::string DefaultWorkingKeysFile(const std::string& program) {
  char folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
  // The call gives 0 when the variable is unset, and the size needed when the buffer is too small;
  // in both cases folder holds nothing usable.
  if (length == 0 || length >= sizeof folder) return std::string();
  return std::string(folder, length) + "\\Quillet Simulators\\" + program + " working keys";
}

}  // namespace quillet
