#!/usr/bin/env bash
# ./quillet fuzz [SECONDS]: runs every fuzz target of the core (fuzz/) for SECONDS each (60 when
# not given), all at once, in the 64-bit native tree. What a run finds that reaches new code is
# merged into the target's stored corpus (fuzz/<target>/corpus/); an input that fails a target
# is minimised and kept in fuzz/<target>/regressions/, which every ./quillet test replays. Exits
# 1 when any target failed. The run's own files stay in build/native-x64/fuzz-run/.
set -euo pipefail
seconds=${1:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "quillet fuzz: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
[ "$seconds" -gt 0 ] || { echo "quillet fuzz: SECONDS must be at least 1" >&2; exit 2; }

"$QUILLET_ROOT/scripts/setup.sh"
QUILLET_ARCHS=x64 "$QUILLET_ROOT/scripts/build_native.sh"
tree=$QUILLET_ROOT/build/native-x64
fuzz=$QUILLET_ROOT/fuzz
read -r -a targets <<<"$(tr ';' ' ' <"$tree/fuzz_targets.txt")"
work=$tree/fuzz-run
rm -rf "$work"

# One target: SECONDS of search from the stored inputs, new ones written to a folder of this
# run's, then merged; a failing input minimised into the regressions.
run_target() {
  local target=$1
  local fuzzer=$tree/fuzz/${target}_fuzzer
  local dir=$work/$target
  local corpus=$fuzz/$target/corpus
  local regressions=$fuzz/$target/regressions
  mkdir -p "$dir/new" "$dir/artifacts" "$corpus" "$regressions"
  local status=0
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -dict="$fuzz/$target.dict" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" \
    "$dir/new" "$corpus" "$regressions" >"$dir/log" 2>&1 || status=$?
  "$fuzzer" -merge=1 "$corpus" "$dir/new" >"$dir/merge.log" 2>&1 || true
  local artifact kept
  for artifact in "$dir"/artifacts/*; do
    [ -f "$artifact" ] || continue
    "$fuzzer" -minimize_crash=1 -max_total_time=30 -exact_artifact_path="$dir/minimised" \
      "$artifact" >"$dir/minimise.log" 2>&1 || true
    [ -s "$dir/minimised" ] || cp "$artifact" "$dir/minimised"
    kept=$regressions/$(basename "$artifact" | sed 's/-.*//')-$(sha1sum "$dir/minimised" | cut -c1-16)
    mv "$dir/minimised" "$kept"
    echo "$kept" >>"$dir/kept"
  done
  echo "$status" >"$dir/status"
}

echo "quillet fuzz: ${targets[*]} for $seconds s each"
declare -A before
for target in "${targets[@]}"; do
  before[$target]=$(find "$fuzz/$target/corpus" -type f | wc -l)
done
mkdir -p "$work"
for target in "${targets[@]}"; do run_target "$target" & done
wait

failed=0
for target in "${targets[@]}"; do
  dir=$work/$target
  after=$(find "$fuzz/$target/corpus" -type f | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  counters=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$dir/log" | head -1)
  echo "quillet fuzz: $target: ${runs:-0} executions, ${edges:-0} of ${counters:-?} edges covered" \
    "(${features:-0} features), corpus ${before[$target]} -> $after inputs"
  if [ "$(cat "$dir/status")" != 0 ] || [ -f "$dir/kept" ]; then
    failed=1
    echo "quillet fuzz: $target FAILED; its report: $dir/log" >&2
    grep -m1 -A12 'ERROR\|runtime error\|deadly signal' "$dir/log" >&2 || true
    [ -f "$dir/kept" ] && sed 's/^/quillet fuzz: kept as a regression input: /' "$dir/kept" >&2
  fi
done
exit "$failed"
