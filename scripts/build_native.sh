#!/usr/bin/env bash
# Configures once and builds the native core tree of each architecture of $QUILLET_ARCHS (x64,
# x86) into $QUILLET_ROOT/build/native-ARCH with Debian's clang: the core, its tests and its fuzz
# targets under the sanitizers (native/CMakeLists.txt). Extra arguments go to Ninja.
set -euo pipefail
for arch in ${QUILLET_ARCHS:-x86 x64}; do
  tree=$QUILLET_ROOT/build/native-$arch
  if [ ! -f "$tree/build.ninja" ]; then
    echo "quillet build: configuring $tree"
    cmake -S "$QUILLET_ROOT/native" -B "$tree" -G Ninja -Wno-dev \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLET_NATIVE_ARCH="$arch" >/dev/null
  fi
  cmake --build "$tree" -- -j"$(nproc)" --quiet "$@"
done
