// QuilletConfig's exit codes, one for each way a command ends.
#pragma once

namespace quillet::config {

enum ExitCode : int {
  kExitOk = 0,       // done; check-passphrase: a valid value is set; check-server: login accepted
  kExitRefused = 1,  // check-passphrase: not configured; set-passphrase: the value was refused
  kExitUsage = 2,
  // A setting could not be read or written, or none is set that the command needs; trace on:
  // stored, but the folder cannot be made or written; trace export: not everything was copied.
  kExitFailed = 3,
  kExitUnreachable = 4,       // the server did not take the connection in time
  kExitBadGreeting = 5,       // no greeting came, or it carried no RSA key we take
  kExitPassphraseMismatch = 6,  // the server's answer to our challenge was wrong
  kExitLoginRefused = 7,      // the server refused the login
  kExitKeyNotPinned = 8,      // pins are set and the server's key is not among them
  kExitLoginUnfinished = 9,   // the server closed, went silent or sent nonsense after the login
};

}  // namespace quillet::config
