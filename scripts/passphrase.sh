#!/usr/bin/env bash
# Sets, checks or clears SharedPassphrase in the build's Wine prefix, through QuilletConfig.exe.
#
#   ./quillet passphrase set      the value from standard input (typed without echo on a terminal)
#   ./quillet passphrase check    exit 0 when a valid value is set, 1 when not
#   ./quillet passphrase clear
#
# The value never appears on a command line: it reaches the tool on its standard input only.
set -euo pipefail

usage() {
  echo "usage: ./quillet passphrase set|check|clear   (set reads the value from standard input)" >&2
  exit 2
}
[ $# -eq 1 ] || usage
case "$1" in
  set|check|clear) ;;
  *) usage ;;
esac

# Build just the tool (configuring first if needed); the build speaks only when it fails.
if ! log=$("$QUILLET_ROOT/scripts/build.sh" QuilletConfig 2>&1); then
  echo "$log" >&2
  exit 1
fi
tool=$QUILLET_BUILD/tools/config/QuilletConfig.exe
run=$QUILLET_BUILD/wine-run

if [ "$1" = set ] && [ -t 0 ]; then
  IFS= read -r -s -p "SharedPassphrase: " value
  echo >&2
  # printf is a shell builtin, so the value is not in any process's arguments.
  status=0
  printf '%s\n' "$value" | "$run" "$tool" set-passphrase || status=$?
  value=
  exit $status
fi
exec "$run" "$tool" "$1-passphrase"
