#!/usr/bin/env bash
# Builds, then runs every test program of each build of $QUILLET_ARCHS under Wine, each in its own
# prefix, and the native core tree of the same architecture (the core's tests under the
# sanitizers and each fuzz target over its stored inputs), through one ctest run (its summary
# last). Extra arguments go to ctest.
set -euo pipefail
"$QUILLET_ROOT/scripts/build.sh"
# The x64 tree's pair tests register the 32-bit module and run its QuilletConfig beside the
# 64-bit ones: a run of x64 alone still brings those two up to date.
case " ${QUILLET_ARCHS:-x86 x64} " in
  *" x86 "*) ;;
  *) QUILLET_ARCHS=x86 "$QUILLET_ROOT/scripts/build.sh" quillet_ocx QuilletConfig ;;
esac
# The installer packages the package tests install: this version's, another build of it, and the
# next version's to upgrade to.
read -r major minor patch <<<"$(tr '.' ' ' <"$QUILLET_ROOT/VERSION")"
"$QUILLET_ROOT/scripts/package.sh" >/dev/null
"$QUILLET_ROOT/scripts/package.sh" --version "$major.$minor.$((patch + 1))" \
  --out "$QUILLET_ROOT/build/packages-next" >/dev/null
"$QUILLET_ROOT/scripts/package.sh" --out "$QUILLET_ROOT/build/packages-rebuilt" >/dev/null
# A run of all trees: a test file of our own that takes each build's tests as a subdirectory. The
# times ctest kept from the last run stay: with them it starts the longest tests first, so that no
# long test is left to start when the others are done.
run=$QUILLET_ROOT/build/test-run
costs=$run/Testing/Temporary/CTestCostData.txt
kept_costs=
[ -f "$costs" ] && kept_costs=$(cat "$costs")
rm -rf "$run"
mkdir -p "$run"
if [ -n "$kept_costs" ]; then
  mkdir -p "$(dirname "$costs")"
  printf '%s\n' "$kept_costs" >"$costs"
fi
for arch in ${QUILLET_ARCHS:-x86 x64}; do
  for tree in "$arch" "native-$arch"; do
    ln -s "../$tree" "$run/$tree"
    echo "subdirs(\"$tree\")" >>"$run/CTestTestfile.cmake"
  done
done
cd "$run"
exec ctest --output-on-failure -j"$(nproc)" "$@"
