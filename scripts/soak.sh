#!/usr/bin/env bash
# Runs the soak program under Wine: 10 000 mixed transactions with one control, then 1 000
# controls made, used once and let go; prints what the process held after the first 100 and at
# the end of each phase, and exits non-zero on growth or on any lost, doubled or wrong response.
#
#   ./quillet soak                       the whole run (about seven minutes)
#   ./quillet soak TRANSACTIONS [CONTROLS]   a shorter one
#
# It stores a SharedPassphrase of its own in the build's prefix for the run and puts the old one
# back afterwards, so it must not run beside the demo or a sample in that prefix (./quillet test
# uses prefixes of its own). It ends only the soak program; the prefix's Wine run, when the soak
# opened it, closes only when no other program of the prefix runs.
set -euo pipefail

if ! log=$("$QUILLET_ROOT/scripts/build.sh" soak 2>&1); then
  echo "$log" >&2
  exit 1
fi
# shellcheck source=prefix_tools.sh
. "$QUILLET_ROOT/scripts/prefix_tools.sh"
quillet_open_wine_run
echo "quillet soak: mixed transactions with one control, then controls made and let go" >&2
"$QUILLET_BUILD/wine-run" "$QUILLET_BUILD/bench/soak.exe" "$@"
