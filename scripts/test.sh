#!/usr/bin/env bash
# Builds, then runs every test program under Wine through ctest. Extra arguments go to ctest.
set -euo pipefail
"$QUILLET_ROOT/scripts/build.sh"
cd "$QUILLET_BUILD"
exec ctest --output-on-failure -j"$(nproc)" "$@"
