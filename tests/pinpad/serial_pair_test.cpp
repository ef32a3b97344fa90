// Tests of SerialPair, the null-modem pair every PIN pad test runs on: a pair of its own, even
// beside the state directories that a killed run left behind, and nothing left after it.
#include "tests/pinpad/serial_pair.h"

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pinpad/pad_test_support.h"

namespace quillet {
namespace {

using testing::kFirstTestPort;
using testing::SerialPair;

std::string PairsDir() {
  char prefix[MAX_PATH * 2] = {};
  GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  std::string path = std::string("Z:") + prefix + "/quillet-pairs";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The state directories a run that was killed leaves: named by its process id, which Wine hands
// out again after every restart of the wineserver, and a count, with the ports its pairs had.
class LeftByAKilledRun {
 public:
  static constexpr int kCount = 400;  // more pairs than this program makes
  static constexpr char kPorts[] = "31 32\n";

  LeftByAKilledRun() {
    CreateDirectoryA(PairsDir().c_str(), nullptr);
    for (int n = 1; n <= kCount; ++n) {
      const std::string dir =
          PairsDir() + "\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
      if (!CreateDirectoryA(dir.c_str(), nullptr)) continue;
      dirs_.push_back(dir);
      std::ofstream(dir + "\\ports") << kPorts;
      std::ofstream(dir + "\\stopped");
    }
  }
  ~LeftByAKilledRun() {
    for (const std::string& dir : dirs_) {
      DeleteFileA((dir + "\\ports").c_str());
      DeleteFileA((dir + "\\stopped").c_str());
      RemoveDirectoryA(dir.c_str());
    }
  }
  size_t count() const { return dirs_.size(); }

 private:
  std::vector<std::string> dirs_;
};

TEST(SerialPair, DirectoriesLeftByAKilledRunAreNotTakenForItsOwn) {
  LeftByAKilledRun leftovers;
  ASSERT_GT(leftovers.count(), 0u);
  SerialPair pair(kFirstTestPort);
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_GE(pair.hostPort(), kFirstTestPort) << "the ports of a dead pair were read";
  EXPECT_GE(pair.padPort(), kFirstTestPort) << "the ports of a dead pair were read";

  // And the two ends are joined: a byte written at one comes out at the other.
  SerialPort host;
  SerialPort pad;
  ASSERT_TRUE(host.Open(pair.hostPort(), 9600, 'N', '8', '1'));
  ASSERT_TRUE(pad.Open(pair.padPort(), 9600, 'N', '8', '1'));
  ASSERT_EQ(host.Write("Q", 1, 5000), LinkResult::kDone);
  const DWORD start = GetTickCount();
  while (pad.BytesWaiting() == 0 && GetTickCount() - start < 5000) Sleep(1);
  ASSERT_EQ(pad.Read(-1), 1) << "the byte did not come through within 5 s";
  EXPECT_EQ(pad.ReadBuffer()[0], 'Q');
}

TEST(SerialPair, LeavesNothingOfItsStateWhenItEnds) {
  std::string stateDir;
  {
    SerialPair pair(kFirstTestPort);
    ASSERT_TRUE(pair.ok()) << pair.error();
    stateDir = pair.stateDir();
    ASSERT_TRUE(Exists(stateDir + "\\ports"));
  }
  EXPECT_FALSE(Exists(stateDir)) << "the pair's directory is still there: " << stateDir;
}

}  // namespace
}  // namespace quillet
