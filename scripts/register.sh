#!/usr/bin/env bash
# Registers (or with --unregister removes) QUILLET.OCX in its build's Wine prefix with the
# prefix's regsvr32 of the module's width, so script hosts and programs run through the build's
# wine-run can create it (--arch x86, the default, or x64).
#
#   ./quillet register      build the module if needed, then regsvr32 it
#   ./quillet unregister    regsvr32 /u it
set -euo pipefail

mode=register
if [ "${1:-}" = --unregister ]; then
  mode=unregister
  shift
fi
[ $# -eq 0 ] || { echo "usage: ./quillet register | ./quillet unregister" >&2; exit 2; }

# Build just the module (configuring first if needed); the build speaks only when it fails.
if ! log=$("$QUILLET_ROOT/scripts/build.sh" quillet_ocx 2>&1); then
  echo "$log" >&2
  exit 1
fi
module=$QUILLET_BUILD/src/control/QUILLET.OCX
# Wine maps the Linux root to drive Z:.
windows_path="Z:$(printf '%s' "$module" | tr '/' '\\')"

flags=(/s)
[ $mode = unregister ] && flags+=(/u)
if "$QUILLET_BUILD/wine-run" regsvr32.exe "${flags[@]}" "$windows_path"; then
  echo "quillet: ${mode}ed $windows_path"
else
  status=$?
  echo "quillet: regsvr32 could not $mode $windows_path (exit $status)" >&2
  exit $status
fi
