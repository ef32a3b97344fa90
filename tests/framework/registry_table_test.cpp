// Registry tables: placeholders, writing every row, and removal that tolerates missing keys.
#include "framework/registry_table.h"

#include <gtest/gtest.h>

#include "framework/scoped_handle.h"

namespace quillet {
namespace {

TEST(RegistryTable, ExpandsKnownPlaceholdersOnly) {
  const RegistryVariables vars = {{"CLSID", "{1}"}, {"MODULE", "C:\\q.ocx"}};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"CLSID\\%CLSID%", "CLSID\\{1}"},
      {"%MODULE%, 1", "C:\\q.ocx, 1"},
      {"%CLSID%%CLSID%", "{1}{1}"},
      {"%OTHER%\\%CLSID%", "%OTHER%\\{1}"},
      {"100%", "100%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandRegistryText(c.text, vars), c.expected) << c.text;
}

std::string ReadValue(HKEY root, const char* key, const char* name) {
  char buffer[256] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return "<missing>";
  }
  return buffer;
}

TEST(RegistryTable, WritesRowsAndRemovesTheirTrees) {
  ScopedRegKey scratch;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QuilletTableTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, scratch.put(), nullptr),
            ERROR_SUCCESS);
  const RegistryEntry entries[] = {
      {"%ID%", nullptr, "Type"},
      {"%ID%\\Inproc", nullptr, "%MODULE%"},
      {"%ID%\\Inproc", "ThreadingModel", "Apartment"},
      {"%ID%\\Control", nullptr, nullptr},
  };
  const RegistryVariables vars = {{"ID", "Thing."}, {"MODULE", "m.ocx"}};
  ASSERT_EQ(WriteRegistryEntries(scratch.get(), entries, std::size(entries), vars), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(scratch.get(), "Thing.", nullptr), "Type");
  EXPECT_EQ(ReadValue(scratch.get(), "Thing.\\Inproc", nullptr), "m.ocx");
  EXPECT_EQ(ReadValue(scratch.get(), "Thing.\\Inproc", "ThreadingModel"), "Apartment");
  ScopedRegKey control;
  EXPECT_EQ(RegOpenKeyExA(scratch.get(), "Thing.\\Control", 0, KEY_READ, control.put()),
            ERROR_SUCCESS);
  control.reset();

  const char* keys[] = {"%ID%", "Gone"};
  EXPECT_EQ(DeleteRegistryTrees(scratch.get(), keys, std::size(keys), vars), ERROR_SUCCESS)
      << "a key that is not there is not an error";
  EXPECT_EQ(ReadValue(scratch.get(), "Thing.", nullptr), "<missing>");
  EXPECT_EQ(DeleteRegistryTrees(scratch.get(), keys, std::size(keys), vars), ERROR_SUCCESS);
  scratch.reset();
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuilletTableTest");
}

}  // namespace
}  // namespace quillet
