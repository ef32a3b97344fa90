// Tests of QuilletPayServer.exe reading the machine's SharedPassphrase setting (restored after).
#include <string>

#include <gtest/gtest.h>

#include "security/passphrase_setting.h"
#include "security/secret_text.h"
#include "tests/exchange/loopback.h"
#include "tests/exchange/server_process.h"
#include "tests/exchange/test_transaction.h"
#include "tools/payserver/pay_server.h"

namespace quillet {
namespace {

// Puts back whatever setting the machine had before the test.
class PassphraseSetting : public ::testing::Test {
 protected:
  // The result decides how TearDown restores the machine: a stored value is written back, and a
  // setting that was absent is cleared again.
  void SetUp() override { hadSetting_ = ReadSharedPassphrase(saved_); }
  // GoogleTest runs this even after a failed ASSERT in the test body, so a failing test still
  // restores the setting.
  void TearDown() override {
    if (hadSetting_) {
      EXPECT_EQ(StoreSharedPassphrase(saved_.View()), static_cast<DWORD>(ERROR_SUCCESS));
    } else {
      EXPECT_EQ(ClearSharedPassphrase(), static_cast<DWORD>(ERROR_SUCCESS));
    }
  }

 private:
  SecretText saved_;
  bool hadSetting_ = false;
};

TEST_F(PassphraseSetting, ServerUsesTheMachinesSetting) {
  ASSERT_EQ(StoreSharedPassphrase(testing::kTestPassphrase), static_cast<DWORD>(ERROR_SUCCESS));
  testing::ServerProcess process;
  // No passphrase is passed in, so the login can only succeed through the stored setting. The
  // limit of one connection lets the program end by itself, which the exit check below relies on.
  ASSERT_TRUE(process.Start("--port 0 --max-connections 1"));
  const std::string listening = process.WaitForLine("listening on 127.0.0.1:");
  ASSERT_FALSE(listening.empty()) << process.Output();
  const unsigned short port =
      static_cast<unsigned short>(std::stoi(listening.substr(listening.rfind(':') + 1)));

  const testing::TransactionResult result =
      testing::RunTransaction(port, "Amount=1.00\x1c", "trace");
  EXPECT_TRUE(result.loggedIn) << result.loginResponse;
  EXPECT_EQ(result.reply, kDefaultReplyDocument);
  EXPECT_EQ(process.WaitForExit(), 0) << process.Output();
}

TEST_F(PassphraseSetting, ServerWithoutTheSettingRefusesToStart) {
  ASSERT_EQ(ClearSharedPassphrase(), static_cast<DWORD>(ERROR_SUCCESS));
  testing::ServerProcess process;
  ASSERT_TRUE(process.Start("--port 0"));
  // Start only launches the process; the refusal shows in exit code 2 and the message.
  EXPECT_EQ(process.WaitForExit(), 2) << process.Output();
  EXPECT_NE(process.Output().find("SharedPassphrase not configured"), std::string::npos)
      << process.Output();
}

}  // namespace
}  // namespace quillet
