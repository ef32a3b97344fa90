#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints one table of ratios; the same figures go to
# build/ARCH/bench/results.json. Every figure is measured side by side in one run, because this kind
# of machine is shared and noisy: absolute times wander, ratios hold.
#
#   ./quillet bench             all of them on the 32-bit build and B1 on the 64-bit one
#                               (about six minutes)
#   ./quillet bench B1 B3       only these, on both builds
#   ./quillet bench --arch x64  all of them on the 64-bit build only
set -euo pipefail

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(B1 B2 B3 B4 B5)
want() { printf '%s\n' "${wanted[@]}" | grep -qx "$1"; }

# The driver: one run of this script per build (QUILLET_BENCH_LINES set), then one table.
if [ -z "${QUILLET_BENCH_LINES:-}" ]; then
  lines=$(mktemp)
  trap 'rm -f "$lines"' EXIT
  read -r -a archs <<<"${QUILLET_ARCHS:-x86 x64}"
  for arch in "${archs[@]}"; do
    list=("${wanted[@]}")
    # Both builds and no list: the whole set on the 32-bit build, the latency on the 64-bit one.
    [ $# -eq 0 ] && [ ${#archs[@]} -gt 1 ] && [ "$arch" != "${archs[0]}" ] && list=(B1)
    QUILLET_ARCHS=$arch QUILLET_BUILD=$QUILLET_ROOT/build/$arch QUILLET_BENCH_LINES=$lines \
      "${BASH_SOURCE[0]}" "${list[@]}"
  done
  set -- "$lines"
  table_only=yes
fi

if [ -z "${table_only:-}" ]; then
if ! log=$("$QUILLET_ROOT/scripts/build.sh" bench_latency bench_idle bench_size bench_pinpad 2>&1); then
  echo "$log" >&2
  exit 1
fi
# shellcheck source=prefix_tools.sh
. "$QUILLET_ROOT/scripts/prefix_tools.sh"
quillet_open_wine_run
run=$QUILLET_BUILD/wine-run
benches=$QUILLET_BUILD/bench
results=$QUILLET_BUILD/bench/results.json
: >"$work/lines"

# The processes to watch: the Windows program whose command line names $1 (not the shells that
# started it) and this prefix's wineserver.
watched_pids() {
  local pid
  for pid in $(pgrep -f "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = bash ] || echo "$pid"
  done
  # The server is wineserver32 or wineserver64, by which Wine packages are installed.
  for pid in $(pgrep -x 'wineserver(32|64)?'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}

# Their CPU time, in clock ticks: fields 14 and 15 of stat (utime, stime), counted from after the
# command name's closing bracket.
cpu_ticks() {
  local total=0 pid ticks
  for pid in "$@"; do
    ticks=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }')
    total=$((total + ${ticks:-0}))
  done
  echo $total
}
export WINEPREFIX=$QUILLET_BUILD/wineprefix

if want B1; then
  echo "quillet bench: $QUILLET_ARCHS B1 latency (200 rounds each: the control, trace off and normal, and the floor client)" >&2
  "$run" "$benches/bench_latency.exe" latency 200 >>"$work/lines"
fi
if want B2; then
  echo "quillet bench: $QUILLET_ARCHS B2 idle cost (a threaded and a synchronous request wait 60 s)" >&2
  "$run" "$benches/bench_idle.exe" >"$work/idle" 2>&1 &
  for _ in $(seq 1 600); do grep -q '^idle start' "$work/idle" && break; sleep 0.1; done
  pids=$(watched_pids bench_idle.exe)
  # shellcheck disable=SC2086
  before=$(cpu_ticks $pids)
  started=$(date +%s.%N)
  for _ in $(seq 1 1200); do grep -q '^idle end' "$work/idle" && break; sleep 0.1; done
  # shellcheck disable=SC2086
  after=$(cpu_ticks $pids)
  ended=$(date +%s.%N)
  wait || true
  hz=$(getconf CLK_TCK)
  grep '^{' "$work/idle" >>"$work/lines" || true
  awk -v b="$before" -v a="$after" -v s="$started" -v e="$ended" -v hz="$hz" 'BEGIN {
    printf "{\"bench\": \"B2\", \"wall_s\": %.1f, \"cpu_s\": %.3f, \"core_share\": %.5f}\n",
      e - s, (a - b) / hz, (a - b) / hz / (e - s) }' >>"$work/lines"
fi
if want B3; then
  echo "quillet bench: $QUILLET_ARCHS B3 size (10 kB, 100 kB and 1 MB requests)" >&2
  "$run" "$benches/bench_size.exe" >>"$work/lines"
fi
if want B4; then
  echo "quillet bench: $QUILLET_ARCHS B4 steady state (10 000 transactions with one control)" >&2
  "$run" "$benches/bench_latency.exe" steady 10000 >>"$work/lines"
fi
if want B5; then
  echo "quillet bench: $QUILLET_ARCHS B5 PIN pad (300 rounds of S01 and of S95, the control and the floors)" >&2
  "$run" "$benches/bench_pinpad.exe" 300 >>"$work/lines"
fi

mkdir -p "$(dirname "$results")"
{ echo "["; sed '$!s/$/,/' "$work/lines"; echo "]"; } >"$results"
echo "quillet bench: $QUILLET_ARCHS figures in $results" >&2
# Each line says which build it measured, for the driver's table.
sed "s/^{/{\"arch\": \"$QUILLET_ARCHS\", /" "$work/lines" >>"$QUILLET_BENCH_LINES"
exit 0

fi

# One table: what was measured, the figure, the goal, and whether it was met.
python3 - "$1" <<'PY'
import json, sys
rows = []
for line in open(sys.argv[1]):
    line = line.strip()
    if not line.startswith("{"):
        continue
    r = json.loads(line)
    b = r["bench"]
    first = len(rows)
    if b == "B1":
        rows.append(("B1 latency, control / floor, median", "%.2f" % r["ratio_median"], "<= 1.5",
                     r["ratio_median"] <= 1.5))
        rows.append(("B1 latency, control / floor, 95th pct", "%.2f" % r["ratio_p95"], "<= 1.5",
                     r["ratio_p95"] <= 1.5))
        rows.append(("   (control %.2f ms, floor %.2f ms median)" % (r["control_median_ms"],
                     r["floor_median_ms"]), "", "", None))
        rows.append(("B1 latency, trace normal / trace off, median",
                     "%.2f" % r["trace_ratio_median"], "<= 1.10", r["trace_ratio_median"] <= 1.1))
        rows.append(("B1 latency, trace normal / trace off, 95th pct",
                     "%.2f" % r["trace_ratio_p95"], "<= 1.10", r["trace_ratio_p95"] <= 1.1))
        rows.append(("   (trace normal %.2f ms median, %.1f lines a call)" %
                     (r["trace_normal_median_ms"], r["trace_lines_per_call"]), "", "", None))
    elif b == "B2":
        rows.append(("B2 idle, CPU while two requests wait, share of a core",
                     "%.2f %%" % (100 * r["core_share"]), "<= 1 %", r["core_share"] <= 0.01))
    elif b == "B3":
        rows.append(("B3 size %s, control / MSXML parse" % r["size"], "%.2f" % r["ratio"], "<= 2",
                     r["ratio"] <= 2))
        if r["size"] == "1MB":
            rows.append(("B3 size, 1 MB time / 100 kB time", "%.1f" % r["growth_from_previous"],
                         "<= 12", r["growth_from_previous"] <= 12))
    elif b == "B4":
        rows.append(("B4 steady, last 1000 / first 1000 throughput", "%.2f" % r["last_vs_first"],
                     ">= 0.90", r["last_vs_first"] >= 0.9))
        grown = r["working_set_end_kb"] - r["working_set_after_warmup_kb"]
        rows.append(("B4 steady, working set growth after warm-up", "%+d kB" % grown,
                     "flat", None))
    elif b == "B5":
        c = r["command"]
        rows.append(("B5 PIN pad, control / floor, %s median" % c, "%.2f" % r["ratio_median"],
                     "<= 1.5", r["ratio_median"] <= 1.5))
        rows.append(("B5 PIN pad, control / floor, %s 95th pct" % c, "%.2f" % r["ratio_p95"],
                     "<= 1.5", r["ratio_p95"] <= 1.5))
        rows.append(("B5 PIN pad, control / floor with overlapped I/O, %s median" % c,
                     "%.2f" % (r["control_median_ms"] / r["overlapped_floor_median_ms"]), "", None))
        rows.append(("   (control %.2f ms, floor %.2f ms, overlapped %.2f ms median)" %
                     (r["control_median_ms"], r["floor_median_ms"],
                      r["overlapped_floor_median_ms"]), "", "", None))
    # Each row of a figure names the build it measured: "B1 x64 latency ...".
    for i in range(first, len(rows)):
        name = rows[i][0]
        if name.startswith(b + " "):
            rows[i] = (b + " " + r.get("arch", "") + name[len(b):],) + rows[i][1:]
width = max(len(r[0]) for r in rows) if rows else 10
print("%-*s  %10s  %8s  %s" % (width, "measure", "figure", "goal", "met"))
for name, figure, goal, met in rows:
    mark = "" if met is None else ("yes" if met else "NO")
    print("%-*s  %10s  %8s  %s" % (width, name, figure, goal, mark))
PY
