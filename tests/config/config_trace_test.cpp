// Tests of QuilletConfig's trace commands, run as a child: on, off and show read back through the
// control's own settings, options that keep the stored values, refusals that change nothing, and
// export's copies and support summary, which never holds the passphrase.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "quillet_version.h"
#include "security/passphrase_setting.h"
#include "security/server_key_pins.h"
#include "tests/support/config_tool.h"
#include "tests/support/hex_text.h"
#include "tests/support/machine_passphrase.h"
#include "trace/trace_settings.h"

namespace quillet {
namespace {

using testing::ToolRun;

// Not the cipher vectors' passphrase: pieces of this one cannot turn up in a file by chance.
constexpr char kPassphrase[] = "6AB1390B4159BDD0ECE71B2AA3FA9C90";
// 64 hex digits, the 32 bytes of one SHA-256 value. The export test expects it back in the summary
// as GroupFingerprint lays it out, not as this plain run of digits.
const std::string kFingerprint = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
constexpr wchar_t kSummaryFile[] = L"quillet-support.txt";
// A refused command line must print this and kTraceUsage as well as its own message;
// WrongUsageIsRefusedAndChangesNothing looks for both.
constexpr char kUsage[] = "usage: QuilletConfig";
constexpr char kTraceUsage[] = "QuilletConfig trace on [normal|full]";

std::string Narrow(const std::wstring& text) { return ToAnsi(text); }
// Quotes a path as one argument of the command line. The path must not end in a single back slash,
// since that would turn the closing quote into a character of the argument.
std::string Quoted(const std::wstring& path) { return "\"" + Narrow(path) + "\""; }

// Puts the four fields in one string, so that a single EXPECT_EQ compares them all and a failure
// prints both sides readably. Only the folder as stored goes in, before any variable in it is
// expanded.
std::string Describe(const TraceSettings& settings) {
  return std::string("level ") + TraceLevelName(settings.level) + ", folder \"" +
         Narrow(settings.folder) + "\", " + std::to_string(settings.fileBytes) + " bytes, " +
         std::to_string(settings.files) + " files";
}

// A fileBytes or files of 0 means "leave what TraceSettings starts with", so this helper cannot
// build a setting that really holds 0. The tests expect those starting values to be 4194304 bytes
// and 5 files.
TraceSettings Settings(TraceLevel level, const std::wstring& folder, DWORD fileBytes = 0,
                       DWORD files = 0) {
  TraceSettings settings;
  settings.level = level;
  settings.folder = folder;
  if (fileBytes != 0) settings.fileBytes = fileBytes;
  if (files != 0) settings.files = files;
  return settings;
}

// The four values as the registry holds them, type and bytes: "nothing changed" means this.
std::string RawTraceValues() {
  std::string text;
  for (const wchar_t* name :
       {kTraceLevelValue, kTraceFolderValue, kTraceFileBytesValue, kTraceFilesValue}) {
    // Read raw because ReadTraceSettings gives the same answer for a value that is absent and for
    // one stored with its default. Here the first gives "absent" and the second its type number, a
    // colon and its bytes in hex. UninstallClearTakesTheTraceSettings compares the whole text, so
    // the order of names and the "; " after each one matter.
    const std::optional<testing::RawPassphraseSetting> raw = testing::ReadRawSetting(name);
    text += Narrow(name) + "=";
    text += raw ? std::to_string(raw->type) + ":" + testing::ToHex(raw->bytes) : "absent";
    text += "; ";
  }
  return text;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too. Without the first comparison
  // a path that does not exist would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Replaces whatever the file held. The ASSERT macros need a function that returns void, and a
// failing one leaves only this helper: the test is marked as failed but its body runs on.
void WriteWholeFile(const std::wstring& path, const std::string& content) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << Narrow(path) << ": error " << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(
      WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
  ASSERT_EQ(done, content.size());
}

// Gives an empty string both for an empty file and for one that cannot be opened. A test that
// expects empty content must therefore prove in another way that the file exists, as the export
// test does with FilesIn.
std::string ReadWholeFile(const std::wstring& path) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::string();
  std::string content;
  char chunk[4096];
  DWORD read = 0;
  // At the end of a file ReadFile succeeds with 0 bytes read, so the count is what ends the loop;
  // the result alone would keep it going forever.
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
    content.append(chunk, read);
  }
  return content;
}

// A file's last-write time, minutes after a fixed moment: the order show and export go by.
void SetWritten(const std::wstring& path, int minutes) {
  ScopedHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << Narrow(path);
  // The third field is the day of the week, which SystemTimeToFileTime ignores, so 0 will do. The
  // time is taken as UTC.
  SYSTEMTIME moment = {2026, 12, 0, 24, 9, 0, 0, 0};
  FILETIME written;
  ASSERT_TRUE(SystemTimeToFileTime(&moment, &written));
  ULARGE_INTEGER ticks = {{written.dwLowDateTime, written.dwHighDateTime}};
  // A FILETIME counts steps of 100 nanoseconds, 10000000 to the second, in two 32-bit halves; the
  // union lets the sum carry from the low half to the high one. 20 minutes are 20 * 60 * 10000000
  // = 12000000000 steps, too many for 32 bits, hence the cast before the multiplication.
  ticks.QuadPart += static_cast<ULONGLONG>(minutes) * 60 * 10000000;
  written = {ticks.LowPart, ticks.HighPart};
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
}

// Works from the inside out, because RemoveDirectoryW takes only an empty folder. Results are not
// checked: a named folder that does not exist is passed over, which SetUp counts on, and a file
// still held open stays behind together with its folder.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // Every listing of a subfolder holds these two entries. Following "." would enter the same
      // folder again without end, and ".." would climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &data));
    // Closed before the folder is removed, since an open search keeps a handle on the folder and
    // would hold up its removal.
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// Gives the names of the plain files directly in folder, without subfolders. They are sorted
// because the order of a search depends on the file system. A missing folder gives an empty list,
// so a loop over the result then checks nothing.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Every test starts with no trace setting, no passphrase and no pins, works in a folder of its
// own under the temporary folder, and puts the machine's settings back when it ends.
class ConfigTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the clearing below: what is saved here is what TearDown puts back, and
    // after the clearing there would be nothing left to save.
    saved_ = std::make_unique<testing::SavedPassphraseSetting>();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ClearSharedPassphrase());
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its path with a back slash, so none is added. The process id keeps test
    // programs that run at the same time apart; as ids are used again, a folder left by an earlier
    // run is removed first, or CreateDirectoryW would fail on it.
    base_ = std::wstring(temp) + L"quillet-config-trace-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(base_);
    ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr)) << Narrow(base_);
  }
  void TearDown() override {
    saved_.reset();
    RemoveTree(base_);
  }

  // Only builds the name and creates nothing, so a test can hand the tool a folder that does not
  // exist yet.
  std::wstring Path(const wchar_t* name) const { return base_ + L"\\" + name; }

  // A run of the tool, which must never show the passphrase; its lines end in "\n" alone here.
  static ToolRun Run(const std::string& arguments) {
    ToolRun run = testing::RunQuilletConfig(arguments);
    // Only the output caught from the tool loses its "\r". The summary is read from disk as it
    // stands, which is why the tests look for "\n" in run.output but for "\r\n" in the summary.
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    // An exit code equal to the one a fresh ToolRun holds would mean that no result was filled in.
    // EXPECT is used because ASSERT does not compile in a function that returns a value.
    EXPECT_NE(run.exitCode, ToolRun().exitCode) << arguments << ": " << run.output;
    EXPECT_EQ(run.output.find(kPassphrase), std::string::npos) << arguments << " showed it";
    return run;
  }

 private:
  // Held by pointer so that it can be made inside SetUp and destroyed at a chosen point in
  // TearDown, before the folder is removed.
  std::unique_ptr<testing::SavedPassphraseSetting> saved_;
  std::wstring base_;
};

TEST_F(ConfigTrace, OnOffAndShowStoreWhatTheControlReads) {
  const std::wstring folder = Path(L"trace");
  const std::string shown = "trace folder: " + Narrow(folder) + "\n";
  const std::string defaultShown = "trace folder: " + Narrow(DefaultTraceFolder()) + "\n";
  // The steps form a chain: each starts from what the one before it stored, so their order
  // matters. "trace on" after "trace off" gives normal although full was set earlier, because the
  // level is not remembered, while the folder is. An empty --folder goes back to the default
  // folder.
  const struct Step {
    std::string arguments;
    TraceSettings after;
    std::vector<std::string> says;
  } steps[] = {
      {"trace show",
       Settings(TraceLevel::kOff, L""),
       {"trace level: off\n", defaultShown, "trace folder as stored: (none: the default)\n",
        "trace file size: 4194304 bytes\n", "trace files kept: 5\n"}},
      {"trace on --folder " + Quoted(folder),
       Settings(TraceLevel::kNormal, folder),
       {"trace level: normal\n", shown, "trace file size: 4194304 bytes\n", "trace files kept: 5\n",
        "The trace is on"}},
      {"trace on full", Settings(TraceLevel::kFull, folder), {"trace level: full\n", shown}},
      {"trace show",
       Settings(TraceLevel::kFull, folder),
       {"trace level: full\n", shown, "trace folder as stored: " + Narrow(folder) + "\n"}},
      {"trace off",
       Settings(TraceLevel::kOff, folder),
       {"trace level: off\n", shown, "The trace is off"}},
      {"trace show", Settings(TraceLevel::kOff, folder), {"trace level: off\n", shown}},
      {"trace on", Settings(TraceLevel::kNormal, folder), {"trace level: normal\n", shown}},
      {"trace on NORMAL", Settings(TraceLevel::kNormal, folder), {"trace level: normal\n"}},
      {"trace on --folder \"\"", Settings(TraceLevel::kNormal, L""), {defaultShown}},
      {"trace off", Settings(TraceLevel::kOff, L""), {"trace level: off\n", defaultShown}},
  };
  for (const Step& step : steps) {
    const ToolRun run = Run(step.arguments);
    EXPECT_EQ(run.exitCode, 0u) << step.arguments << ": " << run.output;
    for (const std::string& line : step.says) {
      EXPECT_NE(run.output.find(line), std::string::npos)
          << step.arguments << ": expected \"" << line << "\" in: " << run.output;
    }
    // Reads the registry in this process with the control's own reader, so the tool and the
    // control must agree on names, types and meaning, not just on the printed text.
    EXPECT_EQ(Describe(ReadTraceSettings()), Describe(step.after)) << "after " << step.arguments;
  }
  EXPECT_TRUE(IsFolder(folder)) << "trace on makes the folder";
  // (A control in another test program may have traced into it meanwhile: only the check's own
  // file is looked for.)
  for (const std::wstring& name : FilesIn(folder)) {
    EXPECT_EQ(name.find(L"write-check"), std::wstring::npos) << "left behind: " << Narrow(name);
  }
}

TEST_F(ConfigTrace, OptionsNotGivenKeepTheirStoredValues) {
  const std::wstring stored = Path(L"stored");
  const std::wstring other = Path(L"other");
  // Each value differs from its default (off, no folder, 4194304, 5), so an option that fell back
  // to its default instead of keeping the stored value would show.
  const TraceSettings start = Settings(TraceLevel::kFull, stored, 65536, 9);
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH), 0u);
  // As typed, the variable goes into the setting; the control expands it.
  const std::wstring withVariable = L"%TEMP%" + other.substr(std::wstring(temp).size());
  // The level is not kept: "trace on --files 3" turns the stored full into normal. A last back
  // slash is dropped from the folder; inside quotes it is typed twice, because two before a quote
  // stand for one and let the quote close. 16384 and 268435456 are the smallest and largest sizes
  // taken, 1 and 100 the fewest and most files. 0000020000 is decimal 20000, not octal, which
  // would be 8192.
  const struct Case {
    std::string arguments;
    TraceSettings after;
  } cases[] = {
      {"trace on --files 3", Settings(TraceLevel::kNormal, stored, 65536, 3)},
      {"trace on full --file-size 16384", Settings(TraceLevel::kFull, stored, 16384, 9)},
      {"trace on --folder " + Quoted(other), Settings(TraceLevel::kNormal, other, 65536, 9)},
      {"trace on --folder " + Narrow(other + L"\\"),
       Settings(TraceLevel::kNormal, other, 65536, 9)},
      {"trace on --folder \"" + Narrow(other + L"\\\\") + "\"",
       Settings(TraceLevel::kNormal, other, 65536, 9)},
      {"trace on --folder " + Narrow(withVariable),
       Settings(TraceLevel::kNormal, withVariable, 65536, 9)},
      {"trace on normal --files 100 --file-size 268435456 --folder " + Quoted(other),
       Settings(TraceLevel::kNormal, other, 268435456, 100)},
      {"trace on --file-size 0000020000 --files 1",
       Settings(TraceLevel::kNormal, stored, 20000, 1)},
      {"trace off", Settings(TraceLevel::kOff, stored, 65536, 9)},
  };
  for (const Case& c : cases) {
    // Stored again for each case, so the cases do not depend on one another or on their order.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreTraceSettings(start));
    const ToolRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments << ": " << run.output;
    const TraceSettings read = ReadTraceSettings();
    EXPECT_EQ(Describe(read), Describe(c.after)) << c.arguments;
    // Only the case with the variable has an effective folder that differs from the stored one;
    // there the expanded path must be the same folder as other.
    EXPECT_EQ(read.EffectiveFolder(), c.after.folder == withVariable ? other : c.after.folder)
        << c.arguments;
    for (const std::string& line :
         {"trace folder: " + Narrow(read.EffectiveFolder()) + "\n",
          "trace file size: " + std::to_string(c.after.fileBytes) + " bytes\n",
          "trace files kept: " + std::to_string(c.after.files) + "\n"}) {
      EXPECT_NE(run.output.find(line), std::string::npos)
          << c.arguments << ": expected \"" << line << "\" in: " << run.output;
    }
  }
}

TEST_F(ConfigTrace, WrongUsageIsRefusedAndChangesNothing) {
  // None of these values is a default, so a refused command that wrote defaults would be noticed,
  // as would one that stored the valid part of its options.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kNormal, Path(L"kept"), 32768, 4)));
  const std::string before = RawTraceValues();
  // The bad numbers sit just outside the limits: 16383 and 268435457 for the size, 0 and 101 for
  // the files. 99999999999 does not fit in 32 bits and must still be quoted back as typed. In
  // "--folder --files 3" the second option is not swallowed as the folder's name.
  const struct Case {
    const char* arguments;
    const char* says;  // names what was wrong
  } cases[] = {
      {"trace on loud", "not \"loud\""},
      {"trace on off", "not \"off\""},
      {"trace on full normal", "\"normal\""},
      {"trace on --file-size 16383", "not \"16383\""},
      {"trace on --file-size 268435457", "not \"268435457\""},
      {"trace on --file-size 99999999999", "not \"99999999999\""},
      {"trace on --file-size 4M", "not \"4M\""},
      {"trace on --file-size -1", "not \"-1\""},
      {"trace on --file-size \"\"", "not \"\""},
      {"trace on --files 0", "not \"0\""},
      {"trace on --files 101", "not \"101\""},
      {"trace on --files", "--files needs a value"},
      {"trace on --file-size", "--file-size needs a value"},
      {"trace on --folder", "--folder needs a value"},
      {"trace on --folder --files 3", "--folder needs a value"},
      {"trace on --files 3 --files 4", "--files is given twice"},
      {"trace on --level full", "unknown option \"--level\""},
      {"trace on --folder relative\\trace", "whole path"},
      {"trace on --folder \\\\server", "whole path"},
      {"trace on --folder \\\\.\\pipe\\trace", "whole path"},
      {"trace on --folder %QUILLET_NO_SUCH_VARIABLE%\\trace", "whole path"},
      {"trace on --folder \"C:\\a|b\"", "cannot hold"},
      {"trace on --folder C:\\a:b", "cannot hold"},
      // In quotes, a last back slash takes the quote as a character of the name.
      {"trace on --folder \"C:\\Trace Files\\\"", "leave the last \\ off"},
      {"trace", "say on, off, show or export"},
      {"trace start", "unknown trace command \"start\""},
      {"trace off now", "off takes nothing"},
      {"trace show all", "show takes nothing"},
      {"trace export", "export takes one folder"},
      {"trace export a b", "export takes one folder"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Run(c.arguments);
    // Exit code 2 stands for a command line that was refused before anything was done; 3, in the
    // tests below, for work that was tried and not fully done.
    EXPECT_EQ(run.exitCode, 2u) << c.arguments << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos)
        << c.arguments << ": expected \"" << c.says << "\" in: " << run.output;
    EXPECT_NE(run.output.find(kUsage), std::string::npos) << c.arguments << ": " << run.output;
    EXPECT_NE(run.output.find(kTraceUsage), std::string::npos) << c.arguments << ": " << run.output;
    EXPECT_EQ(RawTraceValues(), before) << c.arguments << " changed the settings";
  }
}

// The settings are stored even so: the account a POS runs under may be able to write where the
// one running the tool cannot. The tool says so and exits 3.
TEST_F(ConfigTrace, OnStoresAndWarnsWhenTheFolderCannotBeMade) {
  const std::wstring file = Path(L"a-file");
  WriteWholeFile(file, "not a folder\r\n");
  // Two ways in which a folder cannot be made: its own name is taken by a file, and its parent is
  // a file. The check after the loop shows that the tool did not replace that file to make room.
  for (const std::wstring& folder : {file, file + L"\\trace"}) {
    const ToolRun run = Run("trace on full --folder " + Quoted(folder));
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    EXPECT_NE(run.output.find("cannot be made"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The settings are stored"), std::string::npos) << run.output;
    EXPECT_EQ(Describe(ReadTraceSettings()), Describe(Settings(TraceLevel::kFull, folder)));
  }
  EXPECT_EQ(ReadWholeFile(file), "not a folder\r\n");
}

TEST_F(ConfigTrace, ShowListsTheTraceFilesNewestLast) {
  const std::wstring folder = Path(L"trace");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kNormal, folder)));
  // Written in another order than their names sort in; and one file that is not the trace's.
  const struct File {
    const wchar_t* name;
    size_t bytes;
    int writtenAt;
  } files[] = {
      {L"Quillet-20261224-090000000-7-0001.log", 300, 20},
      {L"Quillet-20261224-090500000-7-0002.log", 1, 30},
      {L"Quillet-20261224-091000000-8-0001.log", 4096, 10},
      {L"notes.txt", 10, 40},
  };
  for (const File& file : files) {
    WriteWholeFile(folder + L"\\" + file.name, std::string(file.bytes, 'x'));
    // Set after the content is written and the file closed, because writing would move the time to
    // the present.
    SetWritten(folder + L"\\" + file.name, file.writtenAt);
  }
  const ToolRun run = Run("trace show");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("trace files: 3, newest last\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("notes.txt"), std::string::npos) << run.output;
  size_t previous = 0;
  // Indexes into files in order of writing time: 10, 20, 30. Each name must stand further on in
  // the output than the one before it.
  for (int index : {2, 0, 1}) {
    const std::string name = Narrow(files[index].name);
    const size_t at = run.output.find(name);
    ASSERT_NE(at, std::string::npos) << name << " not listed: " << run.output;
    EXPECT_GT(at, previous) << name << " out of order: " << run.output;
    previous = at;
    const size_t lineEnd = run.output.find('\n', at);
    // Searched only from the name to the end of its line, so that another file's size cannot
    // match. The space before the number keeps 1 from matching the end of a longer number such as
    // 301.
    EXPECT_NE(run.output.substr(at, lineEnd - at)
                  .find(" " + std::to_string(files[index].bytes) + " bytes"),
              std::string::npos)
        << run.output;
  }
}

// What a support summary must never hold: the passphrase in any form, nor 8 bytes of it in a row.
std::vector<std::string> PassphraseForms() {
  const std::string text = kPassphrase;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::string wide;
  // The braces make a string of two characters, c and a zero byte, which is UTF-16 for an ASCII
  // character. With parentheses it would be c copies of the zero byte.
  for (char c : text) wide += std::string{c, '\0'};
  std::vector<std::string> forms;
  for (const std::string& form : {text, lower, wide, testing::FromHexText(text)}) {
    // Cuts each form into pieces of 8 bytes, starting at every fourth byte: 7 each from the 32
    // characters of text and of lower, 15 from the 64 bytes of wide, 3 from the 16 bytes the
    // digits spell. Neighbouring pieces overlap by half, so any run of 11 bytes or more of a form
    // holds at least one whole piece.
    for (size_t at = 0; at + 8 <= form.size(); at += 4) forms.push_back(form.substr(at, 8));
  }
  return forms;
}

TEST_F(ConfigTrace, ExportCopiesEveryTraceFileAndASummaryWithoutThePassphrase) {
  // The passphrase and a pin are really stored, so the search for pieces at the end has something
  // to find if the export wrote it out.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins({kFingerprint}));
  const std::wstring folder = Path(L"trace");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kFull, folder, 32768, 3)));
  // The summary lines below depend on these lengths: 10 + 2 + 11 + 2 = 25 bytes, 200000 + 2 =
  // 200002 bytes, and 0 bytes. Change a content and its line must change too.
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"Quillet-20261224-090000000-7-0001.log", "first file\r\nsecond line\r\n"},
      {L"Quillet-20261224-091000000-7-0002.log", std::string(200000, 'y') + "\r\n"},
      {L"Quillet-20261224-092000000-9-0001.log", ""},
  };
  for (const auto& [name, content] : files) WriteWholeFile(folder + L"\\" + name, content);
  WriteWholeFile(folder + L"\\unrelated.txt", "not the trace's\r\n");
  // The file a running control writes: open for writing, shared for reading only.
  ScopedHandle live(CreateFileW((folder + L"\\" + files[2].first).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  // The handle stays open until the test ends. To read this file the tool must itself share it for
  // writing, or its open fails with a sharing violation.
  ASSERT_TRUE(live);

  // Neither of the two levels exists yet, so the export has to make the parent folder as well;
  // CreateDirectoryW makes one level at a time.
  const std::wstring out = Path(L"ticket\\4711");
  const ToolRun run = Run("trace export " + Quoted(out));
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::vector<std::wstring> expected = {kSummaryFile};
  for (const auto& [name, content] : files) {
    expected.push_back(name);
    EXPECT_EQ(ReadWholeFile(out + L"\\" + name), content) << Narrow(name);
  }
  std::sort(expected.begin(), expected.end());
  // Proves that the empty file was really copied, which the comparison of contents above cannot,
  // and that unrelated.txt was left out.
  EXPECT_EQ(FilesIn(out), expected) << "the trace files and the summary, nothing else";

  const std::string summary = ReadWholeFile(out + L"\\" + kSummaryFile);
  // The list needs one element type, so the lines that are bare literals are wrapped in
  // std::string to match those built by joining.
  for (const std::string& line : {
           std::string("QuilletConfig ") + kQuilletVersionText + " (build: " + kQuilletBuildText +
               ")",
           std::string("trace level: full\r\n"),
           "trace folder: " + Narrow(folder) + "\r\n",
           std::string("trace file size: 32768 bytes\r\n"),
           std::string("trace files kept: 3\r\n"),
           std::string("SharedPassphrase set: yes\r\n"),
           "pinned server keys: 1\r\n  SHA-256 " + GroupFingerprint(kFingerprint) + "\r\n",
           std::string("files copied: 3\r\n"),
           "  " + Narrow(files[0].first) + "  25 bytes\r\n",
           "  " + Narrow(files[1].first) + "  200002 bytes\r\n",
           "  " + Narrow(files[2].first) + "  0 bytes\r\n",
       }) {
    EXPECT_NE(summary.find(line), std::string::npos)
        << "expected \"" << line << "\" in the summary: " << summary;
  }
  EXPECT_EQ(summary.find("not copied"), std::string::npos) << summary;
  // Searches every file in the export folder, the copied traces as well as the summary.
  for (const std::wstring& name : FilesIn(out)) {
    const std::string content = ReadWholeFile(out + L"\\" + name);
    for (const std::string& piece : PassphraseForms()) {
      EXPECT_EQ(content.find(piece), std::string::npos)
          << Narrow(name) << " holds a piece of the passphrase";
    }
  }
}

// A trace folder that was never made is no failure: there is nothing to copy.
TEST_F(ConfigTrace, ExportSummarySaysWhatIsNotSet) {
  const std::wstring folder = Path(L"never-made");
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kOff, folder)));
  const std::wstring out = Path(L"out");
  const ToolRun run = Run("trace export " + Quoted(out));
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_NE(run.output.find("no trace file in " + Narrow(folder)), std::string::npos) << run.output;
  const std::string summary = ReadWholeFile(out + L"\\" + kSummaryFile);
  for (const char* line : {"trace level: off\r\n", "SharedPassphrase set: no\r\n",
                           "pinned server keys: none\r\n", "files copied: 0\r\n"}) {
    EXPECT_NE(summary.find(line), std::string::npos)
        << "expected \"" << line << "\" in the summary: " << summary;
  }
}

// A file another program holds locked is named and skipped; the others are still copied, and
// the exit code says that the export is not whole.
TEST_F(ConfigTrace, ExportSkipsALockedFileAndCopiesTheRest) {
  const std::wstring folder = Path(L"trace");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kNormal, folder)));
  const std::wstring names[] = {L"Quillet-20261224-090000000-7-0001.log",
                                L"Quillet-20261224-091000000-7-0002.log",
                                L"Quillet-20261224-092000000-7-0003.log"};
  // Each file holds its own name, so a copy that ended up under another file's name would be
  // noticed.
  for (const std::wstring& name : names) WriteWholeFile(folder + L"\\" + name, Narrow(name));
  // A share mode of 0 makes every other open of this file fail while the handle lives. The middle
  // file is the locked one, so the tool has to carry on after a failure to reach the third.
  ScopedHandle locked(CreateFileW((folder + L"\\" + names[1]).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(locked);

  const std::wstring out = Path(L"out");
  const ToolRun run = Run("trace export " + Quoted(out));
  EXPECT_EQ(run.exitCode, 3u) << run.output;
  EXPECT_NE(run.output.find("not copied: " + Narrow(names[1]) + ": another program holds it"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ReadWholeFile(out + L"\\" + names[0]), Narrow(names[0]));
  EXPECT_EQ(ReadWholeFile(out + L"\\" + names[2]), Narrow(names[2]));
  EXPECT_FALSE(IsFile(out + L"\\" + names[1])) << "no copy of the locked file is left";
  const std::string summary = ReadWholeFile(out + L"\\" + kSummaryFile);
  EXPECT_NE(summary.find("files copied: 2\r\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("files not copied: 1\r\n  " + Narrow(names[1]) + ": another program"),
            std::string::npos)
      << summary;
}

TEST_F(ConfigTrace, ExportFailsWhenItsFolderCannotBeMade) {
  const std::wstring file = Path(L"a-file");
  WriteWholeFile(file, "not a folder\r\n");
  const ToolRun run = Run("trace export " + Quoted(file + L"\\out"));
  EXPECT_EQ(run.exitCode, 3u) << run.output;
  EXPECT_NE(run.output.find("cannot be made"), std::string::npos) << run.output;
  EXPECT_EQ(ReadWholeFile(file), "not a folder\r\n");

  // Nor into the trace folder itself, which would copy each file onto itself.
  const std::wstring folder = Path(L"trace");
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kNormal, folder)));
  // The same folder with a back slash at its end, so comparing the typed text with the stored
  // folder would not recognise it. It is refused as wrong usage, with 2, unlike the folder above
  // that could not be made.
  const ToolRun same = Run("trace export " + Narrow(folder + L"\\"));
  EXPECT_EQ(same.exitCode, 2u) << same.output;
  EXPECT_NE(same.output.find("other than the trace folder"), std::string::npos) << same.output;
}

// The installer's removal (no other product of the code installed) takes the trace settings with
// the passphrase and the pins: no key of ours is left.
TEST_F(ConfigTrace, UninstallClearTakesTheTraceSettings) {
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreSharedPassphrase(kPassphrase));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), StoreServerKeyPins({kFingerprint}));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            StoreTraceSettings(Settings(TraceLevel::kFull, Path(L"trace"), 32768, 3)));
  // Everything the command should remove has been stored above, so the absent values and the
  // missing key afterwards are its work.
  const ToolRun run =
      Run("uninstall-clear {6D4E43A1-2C7B-4B4E-9B53-0A6C1F1E7A01} "
          "{6D4E43A1-2C7B-4B4E-9B53-0A6C1F1E7A02}");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(RawTraceValues(),
            "TraceLevel=absent; TraceFolder=absent; TraceFileBytes=absent; TraceFiles=absent; ");
  // Absent values alone would not show that the key is gone, since an empty key can remain.
  // Opening it must therefore fail.
  ScopedRegKey key;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuilletRegistryKey, 0,
                          KEY_QUERY_VALUE | kQuilletRegistryView, key.put()),
            ERROR_SUCCESS)
      << "the setting key was left behind";
}

}  // namespace
}  // namespace quillet
