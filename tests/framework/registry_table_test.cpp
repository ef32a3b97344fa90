// Registry tables: placeholders, writing every row, and removal that tolerates missing keys.
#include "framework/registry_table.h"

#include <gtest/gtest.h>

#include "framework/scoped_handle.h"
#include "framework/text.h"

namespace quillet {
namespace {

// Checks the registry tables in three steps: expanding %NAME% placeholders, writing rows of key,
// value name and text, and deleting whole key trees. The write tests work under a scratch key of
// the current user, which is removed when the test ends, and read the values back through the
// registry API. An unknown name or a lone percent sign must stay as written, and the text after it
// is still expanded.
TEST(RegistryTable, ExpandsKnownPlaceholdersOnly) {
  const RegistryVariables vars = {{L"CLSID", L"{1}"}, {L"MODULE", L"C:\\q.ocx"}};
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"CLSID\\%CLSID%", L"CLSID\\{1}"},
      {L"%MODULE%, 1", L"C:\\q.ocx, 1"},
      {L"%CLSID%%CLSID%", L"{1}{1}"},
      {L"%OTHER%\\%CLSID%", L"%OTHER%\\{1}"},
      {L"100%", L"100%"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandRegistryText(c.text, vars), c.expected) << c.text;
}

// The numbers are template arguments, so each text is fixed at compile time. 4294967295 is the
// largest value of 32 unsigned bits and must not turn negative.
TEST(RegistryTable, DecimalTextShowsNumbersJoinedByDots) {
  struct Case {
    const wchar_t* made;
    const wchar_t* expected;
  } cases[] = {
      {kDecimalText<0>.data(), L"0"},
      {kDecimalText<131473>.data(), L"131473"},
      {kDecimalText<3, 0>.data(), L"3.0"},
      {kDecimalText<10, 25, 7>.data(), L"10.25.7"},
      {kDecimalText<4294967295u>.data(), L"4294967295"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.made, c.expected);
  // "3.0" is three characters, and the NUL makes four.
  static_assert(kDecimalText<3, 0>.size() == 4, "the digits, one dot and the NUL, nothing more");
}

// A key of the current user's that the test writes into and removes with everything below it.
class ScratchKey {
 public:
  static constexpr wchar_t kPath[] = L"Software\\QuilletTableTest";
  // A failure is not reported here; the tests check get() for null before they use the key.
  ScratchKey() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(),
                    nullptr);
  }
  ~ScratchKey() {
    // Closes the handle before the tree is deleted, so the key does not linger as marked for
    // deletion.
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
  }
  HKEY get() const { return key_.get(); }

 private:
  ScopedRegKey key_;
};

// A null name reads the key's default value. A missing key, a missing value and a value that is
// not REG_SZ all give the same "<missing>".
std::wstring ReadValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  ScopedRegKey handle;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, handle.put()) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  wchar_t buffer[512] = {};
  DWORD type = 0;
  // Keeps back one character of the zeroed buffer, 1022 of 1024 bytes, because registry text may
  // be stored without its NUL. A longer value is read as missing.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegQueryValueExW(handle.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"<missing>";
  }
  return buffer;
}

TEST(RegistryTable, WritesRowsAndRemovesTheirTrees) {
  ScratchKey scratch;
  ASSERT_NE(scratch.get(), nullptr);
  // A null name writes the default value. With the text null too, the row only makes the key.
  const RegistryEntry entries[] = {
      {L"%ID%", nullptr, L"Type"},
      {L"%ID%\\Inproc", nullptr, L"%MODULE%"},
      {L"%ID%\\Inproc", L"ThreadingModel", L"Apartment"},
      {L"%ID%\\Control", nullptr, nullptr},
  };
  const RegistryVariables vars = {{L"ID", L"Thing."}, {L"MODULE", L"m.ocx"}};
  ASSERT_EQ(WriteRegistryEntries(scratch.get(), entries, std::size(entries), vars), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.", nullptr), L"Type");
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\Inproc", nullptr), L"m.ocx");
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\Inproc", L"ThreadingModel"), L"Apartment");
  // ReadValue cannot tell a key without values from a missing one, so this key is opened directly.
  ScopedRegKey control;
  EXPECT_EQ(RegOpenKeyExW(scratch.get(), L"Thing.\\Control", 0, KEY_READ, control.put()),
            ERROR_SUCCESS);
  // Closed before the removal below, which deletes this key with its parent.
  control.reset();

  const wchar_t* keys[] = {L"%ID%", L"Gone"};
  EXPECT_EQ(DeleteRegistryTrees(scratch.get(), keys, std::size(keys), vars), ERROR_SUCCESS)
      << "a key that is not there is not an error";
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.", nullptr), L"<missing>");
  // By now neither key exists, so removing twice must succeed as well.
  EXPECT_EQ(DeleteRegistryTrees(scratch.get(), keys, std::size(keys), vars), ERROR_SUCCESS);
}

// A module installed in a folder whose name the ANSI code page cannot write is registered under
// its real path, and so is a key or a value name in such characters.
TEST(RegistryTable, WritesTextOutsideTheAnsiCodePageAsItIs) {
  const std::wstring module = L"C:\\Caisse \u017Dlu\u0165ou\u010Dk\u00FD \u2603\\QUILLET.OCX";
  // If the code page could hold the path, the test would pass even with a conversion through ANSI
  // and prove nothing.
  ASSERT_NE(ToWide(ToAnsi(module)), module) << "the path must not fit the ANSI code page";
  ScratchKey scratch;
  ASSERT_NE(scratch.get(), nullptr);
  // The rows put such characters in a text alone, in a text with more behind it, and in a key name
  // and a value name.
  const RegistryEntry entries[] = {
      {L"%ID%\\InprocServer32", nullptr, L"%MODULE%"},
      {L"%ID%\\ToolboxBitmap32", nullptr, L"%MODULE%, 1"},
      {L"%ID%\\\u2603", L"\u0165", L"%MODULE%"},
  };
  const RegistryVariables vars = {{L"ID", L"Thing."}, {L"MODULE", module}};
  ASSERT_EQ(WriteRegistryEntries(scratch.get(), entries, std::size(entries), vars), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\InprocServer32", nullptr), module);
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\ToolboxBitmap32", nullptr), module + L", 1");
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\\u2603", L"\u0165"), module);

  // Removes only the subkey with the special name; the scratch key's destructor takes the rest.
  const wchar_t* keys[] = {L"%ID%\\\u2603"};
  EXPECT_EQ(DeleteRegistryTrees(scratch.get(), keys, std::size(keys), vars), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(scratch.get(), L"Thing.\\\u2603", L"\u0165"), L"<missing>");
}

}  // namespace
}  // namespace quillet
