#!/usr/bin/env bash
# replay.sh FUZZER DIR...: runs a fuzz target once over every input stored in the folders that
# exist (a target's regressions/ may have none yet), searching for nothing new. It fails when an
# input fails or when there is no input at all: an empty run proves nothing.
set -euo pipefail
fuzzer=$1
shift
inputs=()
for dir in "$@"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' file; do inputs+=("$file"); done \
    < <(find "$dir" -type f ! -name '.*' ! -name '*.md' -print0 | sort -z)
done
if [ ${#inputs[@]} -eq 0 ]; then
  echo "replay: no stored input for $(basename "$fuzzer") in $*" >&2
  exit 1
fi
# Crash reproducers go to a scratch folder, never beside the stored inputs.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
"$fuzzer" -artifact_prefix="$scratch/" "${inputs[@]}" >"$scratch/log" 2>&1 || status=$?
# One line per input says only that it ran; everything else (a failure's report) is shown.
grep -v '^Running: \|^Executed ' "$scratch/log" || true
echo "replay: $(basename "$fuzzer"): ${#inputs[@]} stored inputs, exit status $status"
exit "$status"
