#!/usr/bin/env bash
# Configures once and builds everything with CMake and Ninja into $QUILLET_BUILD.
set -euo pipefail
"$QUILLET_ROOT/scripts/setup.sh"
if [ ! -f "$QUILLET_BUILD/build.ninja" ]; then
  echo "quillet build: configuring $QUILLET_BUILD"
  cmake -S "$QUILLET_ROOT" -B "$QUILLET_BUILD" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$QUILLET_ROOT/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$QUILLET_BUILD" -- -j"$(nproc)" --quiet "$@"
