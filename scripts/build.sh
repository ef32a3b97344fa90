#!/usr/bin/env bash
# Configures once and builds everything with CMake and Ninja, for each architecture of
# $QUILLET_ARCHS (x86, x64) into $QUILLET_ROOT/build/ARCH, then the native core trees
# build/native-ARCH (scripts/build_native.sh). Extra arguments go to Ninja: they name targets of
# the cross trees (quillet_ocx, QuilletConfig), so a build given any leaves the native trees be.
set -euo pipefail
"$QUILLET_ROOT/scripts/setup.sh"
for arch in ${QUILLET_ARCHS:-x86 x64}; do
  tree=$QUILLET_ROOT/build/$arch
  case $arch in
    x86) toolchain=i686 ;;
    x64) toolchain=x86_64 ;;
  esac
  if [ ! -f "$tree/build.ninja" ]; then
    echo "quillet build: configuring $tree"
    cmake -S "$QUILLET_ROOT" -B "$tree" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$QUILLET_ROOT/cmake/toolchain-$toolchain-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$tree" -- -j"$(nproc)" --quiet "$@"
done
if [ $# -eq 0 ]; then
  "$QUILLET_ROOT/scripts/build_native.sh"
fi
