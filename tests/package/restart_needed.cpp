// Answers as msiexec does when the package went in and a restart is needed: 3010
// (ERROR_SUCCESS_REBOOT_REQUIRED). The deployment test puts it beside the install script of
// docs/deployment.md under msiexec's name, so that the script meets the answer a till gives while
// its point-of-sale program still holds the control.
//
//   restart_needed [ANY ARGUMENTS]
#include <windows.h>

int main() { return ERROR_SUCCESS_REBOOT_REQUIRED; }
