// WorkingKeysFile: the working keys a simulator shares with its peer, kept across its restarts.
#pragma once

#include <string>

namespace quillet {

// The three working keys of the simulated pad and payment server. Both start from the pad's
// defaults and move to new ones with every reply the pad verifies, so a simulator that starts
// again at the defaults no longer agrees with a peer that kept running.
struct WorkingKeys {
  std::string macKey;
  std::string pinKey;
  std::string fieldKey;
};

// Wipes the three texts.
void WipeWorkingKeys(WorkingKeys& keys);

enum class KeysFileRead { kRead, kMissing, kUnreadable };

// Each simulator keeps its keys in a file of its own, written at every change and read when it
// starts. The file holds what CryptProtectData made of the keys for this user of this machine,
// never the keys as text.
//
//   ReadWorkingKeysFile: kRead with keys; kMissing when there is no file yet (keys untouched);
//     kUnreadable when the file is there but holds no three keys this user protected.
//   WriteWorkingKeysFile: replaces the file as a whole (a new file of this process moved over
//     the old), making its folder when missing; false when it could not.
KeysFileRead ReadWorkingKeysFile(const std::string& path, WorkingKeys& keys);
bool WriteWorkingKeysFile(const std::string& path, const WorkingKeys& keys);

// The file a simulator named program uses when not told another: "program working keys" in the
// folder "Quillet Simulators" of this user's local application data, or empty when the
// environment names no such folder.
std::string DefaultWorkingKeysFile(const std::string& program);

}  // namespace quillet
