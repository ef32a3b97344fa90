// The file that keeps a simulator's working keys across its restarts: what comes back, what a
// file that is missing or spoiled gives, and that the keys are not there as text.
#include "tools/pinpad/working_keys_file.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace quillet {
namespace {

// A folder of its own under the temporary folder, gone with the test.
class KeysFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    folder_ = std::string(temp) + "quillet-keys-" + std::to_string(GetCurrentProcessId());
    file_ = folder_ + "\\sim keys";
  }
  void TearDown() override {
    DeleteFileA(file_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  std::string FileBytes() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteBytes(const std::string& bytes) const {
    CreateDirectoryA(folder_.c_str(), nullptr);
    std::ofstream(file_, std::ios::binary) << bytes;
  }

  std::string folder_;
  std::string file_;
};

const WorkingKeys kKeys{"0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210",
                        "00112233445566778899AABBCCDDEEFF"};

TEST_F(KeysFolder, KeysWrittenComeBackAndTheFileDoesNotShowThem) {
  ASSERT_TRUE(WriteWorkingKeysFile(file_, kKeys)) << "the folder is made when missing";
  WorkingKeys read;
  ASSERT_EQ(ReadWorkingKeysFile(file_, read), KeysFileRead::kRead);
  EXPECT_EQ(read.macKey, kKeys.macKey);
  EXPECT_EQ(read.pinKey, kKeys.pinKey);
  EXPECT_EQ(read.fieldKey, kKeys.fieldKey);
  const std::string bytes = FileBytes();
  for (const std::string* key : {&kKeys.macKey, &kKeys.pinKey, &kKeys.fieldKey}) {
    EXPECT_EQ(bytes.find(*key), std::string::npos) << "a key is in the file as text";
  }

  // A later write takes the earlier one's place.
  const WorkingKeys next{"1111111111111111", "2222222222222222", "3333333333333333"};
  ASSERT_TRUE(WriteWorkingKeysFile(file_, next));
  ASSERT_EQ(ReadWorkingKeysFile(file_, read), KeysFileRead::kRead);
  EXPECT_EQ(read.macKey, next.macKey);
  EXPECT_EQ(read.fieldKey, next.fieldKey);
}

TEST_F(KeysFolder, AMissingFileLeavesTheKeysAndASpoiledOneIsUnreadable) {
  WorkingKeys keys = kKeys;
  EXPECT_EQ(ReadWorkingKeysFile(file_, keys), KeysFileRead::kMissing);
  EXPECT_EQ(keys.macKey, kKeys.macKey) << "the keys to begin with stay";

  ASSERT_TRUE(WriteWorkingKeysFile(file_, kKeys));
  std::string spoiled = FileBytes();
  spoiled[spoiled.size() / 2] ^= 0x55;
  const std::string cases[] = {
      "", "not protected at all",
      // Keys in the clear, as someone might write the file by hand.
      kKeys.macKey + "\n" + kKeys.pinKey + "\n" + kKeys.fieldKey + "\n", spoiled};
  for (const std::string& bytes : cases) {
    WriteBytes(bytes);
    keys = kKeys;
    EXPECT_EQ(ReadWorkingKeysFile(file_, keys), KeysFileRead::kUnreadable) << bytes.size();
    EXPECT_EQ(keys.macKey, kKeys.macKey);
  }
}

}  // namespace
}  // namespace quillet
