// What the tests of the registered module share: Windows paths, running programs, regsvr32.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace quillet::testing {

// A Linux path as Wine's programs see it: / is drive Z:.
std::wstring WindowsPath(const char* path);

// The module under test (QUILLET_OCX_FILE, from the build) as a Windows path.
std::wstring ModulePath();

// Runs a program of the prefix to its end; its output (stdout and stderr) is added to *output.
DWORD RunProgram(const std::wstring& commandLine, std::string* output);

// regsvr32 /s [/u] of the module; its exit code.
DWORD Regsvr32(bool unregister, const std::wstring& module = ModulePath());

// The whole program runs against a registered module and leaves it unregistered.
class RegisteredModule : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace quillet::testing
