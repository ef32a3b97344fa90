#!/usr/bin/env bash
# Builds, then runs every test program of each build of $QUILLET_ARCHS under Wine, each in its own
# prefix, through one ctest run (its summary last). Extra arguments go to ctest.
set -euo pipefail
"$QUILLET_ROOT/scripts/build.sh"
# A run of both trees: a test file of our own that takes each build's tests as a subdirectory.
run=$QUILLET_ROOT/build/test-run
rm -rf "$run"
mkdir -p "$run"
for arch in ${QUILLET_ARCHS:-x86 x64}; do
  ln -s "../$arch" "$run/$arch"
  echo "subdirs(\"$arch\")" >>"$run/CTestTestfile.cmake"
done
cd "$run"
exec ctest --output-on-failure -j"$(nproc)" "$@"
