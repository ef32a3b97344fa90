#!/usr/bin/env bash
# Runs the benchmarks under Wine and prints one table of ratios; the same figures go to
# build/ARCH/bench/results.json. Every figure is measured side by side in one run, because this kind
# of machine is shared and noisy: absolute times wander, ratios hold.
#
#   ./quillet bench             all of them on the 32-bit build and B1 on the 64-bit one
#                               (about five minutes)
#   ./quillet bench B1 B3       only these, on both builds
#   ./quillet bench --arch x64  all of them on the 64-bit build only
set -euo pipefail

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(B1 B2 B3 B4 B5 B6 B7)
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
if ! log=$("$QUILLET_ROOT/scripts/build.sh" bench_latency bench_idle bench_size bench_pinpad \
  bench_threaded 2>&1); then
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

# The Windows program whose command line names $1 and that runs in this prefix (not the shells
# that started it, nor the same program of another prefix).
program_pids() {
  local pid
  for pid in $(pgrep -u "$(id -u)" -f "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = bash ] && continue
    if in_prefix "$pid"; then echo "$pid"; fi
  done
  return 0
}

# Whether process $1 was started for this prefix (WINEPREFIX in its environment).
in_prefix() {
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"
}

# The prefix's own wineserver, found by the prefix and not by a name (it runs as wineserver,
# wineserver32 or wineserver64, as the Wine packages are installed, and every prefix on the machine
# has one). Wine keys a prefix's server by the prefix directory's device and inode, in hexadecimal:
# the server works in a directory server-DEV-INODE (under /tmp/.wine-UID, or a private directory
# of /tmp in Debian's packages) and keeps that directory's lock file open for its whole life, which
# no client does. Failing that (a Wine that keeps its server elsewhere), the process named like a
# server whose environment names this prefix.
prefix_server_pid() {
  local name pid cwd found=
  name=$(printf 'server-%x-%x' "$(stat -L -c %d "$WINEPREFIX")" "$(stat -L -c %i "$WINEPREFIX")")
  for pid in $(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "*/$name" 2>/dev/null |
                 cut -d/ -f3); do
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
    if find "/proc/$pid/fd" -lname "$cwd/lock" 2>/dev/null | grep -q .; then
      echo "$pid"
      found=yes
    fi
  done
  if [ -z "$found" ]; then
    for pid in $(pgrep -u "$(id -u)" -x 'wineserver(32|64)?'); do
      if in_prefix "$pid"; then echo "$pid"; fi
    done
  fi
  return 0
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
  echo "quillet bench: $QUILLET_ARCHS B1 latency (200 rounds each: the control, trace off and normal, and the blocking and pumping floor clients)" >&2
  "$run" "$benches/bench_latency.exe" latency 200 >>"$work/lines"
fi
if want B2; then
  echo "quillet bench: $QUILLET_ARCHS B2 idle cost (a threaded and a synchronous request wait 60 s)" >&2
  "$run" "$benches/bench_idle.exe" >"$work/idle" 2>&1 &
  for _ in $(seq 1 600); do grep -q '^idle start' "$work/idle" && break; sleep 0.1; done
  # The program and this prefix's wineserver; without the server the figure would say less than
  # it claims.
  server_pids=$(prefix_server_pid)
  if [ -z "$server_pids" ]; then
    echo "quillet bench: B2 found no wineserver of $WINEPREFIX" >&2
    exit 1
  fi
  servers=$(echo "$server_pids" | wc -l)
  pids="$(program_pids bench_idle.exe) $server_pids"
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
  # shellcheck disable=SC2086
  awk -v n="$(echo $pids | wc -w)" -v servers="$servers" -v b="$before" -v a="$after" -v s="$started" -v e="$ended" -v hz="$hz" 'BEGIN {
    printf "{\"bench\": \"B2\", \"wall_s\": %.1f, \"cpu_s\": %.3f, \"core_share\": %.5f, \"processes\": %d, \"servers\": %d}\n",
      e - s, (a - b) / hz, (a - b) / hz / (e - s), n, servers }' >>"$work/lines"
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
if want B6; then
  echo "quillet bench: $QUILLET_ARCHS B6 threaded (200 rounds each: threaded to EventResponse, and synchronous)" >&2
  "$run" "$benches/bench_threaded.exe" threaded 200 >>"$work/lines"
fi
if want B7; then
  echo "quillet bench: $QUILLET_ARCHS B7 cancel (200 threaded requests cancelled while the server holds the reply, half of them just after the request went out)" >&2
  "$run" "$benches/bench_threaded.exe" cancel 100 >>"$work/lines"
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
    def goal(name, value, text, met, form="%.2f"):
        rows.append((name, form % value, text, met))
    def note(text):
        rows.append(("   (" + text + ")", "", "", None))
    if b == "B1":
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["pumping_ratio_" + stat]
            goal("B1 latency, control / pumping floor, " + label, v, "<= 1.15", v <= 1.15)
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["ratio_" + stat]
            goal("B1 latency, control / blocking floor, " + label, v, "<= 1.3", v <= 1.3)
        note("control %.2f ms, pumping floor %.2f ms, blocking floor %.2f ms median" %
             (r["control_median_ms"], r["pumping_floor_median_ms"], r["floor_median_ms"]))
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["trace_ratio_" + stat]
            goal("B1 latency, trace normal / trace off, " + label, v, "<= 1.10", v <= 1.1)
        note("trace normal %.2f ms median, %.1f lines a call" %
             (r["trace_normal_median_ms"], r["trace_lines_per_call"]))
    elif b == "B2":
        goal("B2 idle, CPU while two requests wait, share of a core", 100 * r["core_share"],
             "<= 1 %", r["core_share"] <= 0.01 and r.get("servers", 0) >= 1, "%.2f %%")
        note("%.3f s of CPU in %.1f s, %d processes, %d of them the prefix's wineserver" %
             (r["cpu_s"], r["wall_s"], r.get("processes", 0), r.get("servers", 0)))
    elif b == "B3":
        size = r["size"]
        goal("B3 size %s, inspection / MSXML parse" % size, r["inspect_ratio"], "<= 2",
             r["inspect_ratio"] <= 2)
        goal("B3 size %s, inspection + write-back / MSXML parse" % size, r["ratio"], "<= 3",
             r["ratio"] <= 3)
        note("inspection %.2f ms, with write-back %.2f ms, parse %.2f ms median" %
             (r["inspect_ms"], r["control_ms"], r["parse_ms"]))
        note("floor of inspection + write-back / parse: %.2f (two parses and the DOM's calls of "
             "the two walks alone, %.2f ms)" % (r["floor_ratio"], r["bare_walks_ms"]))
        if size == "1MB":
            goal("B3 size, inspection, 1 MB time / 100 kB time", r["inspect_growth_from_previous"],
                 "<= 12", r["inspect_growth_from_previous"] <= 12, "%.1f")
            goal("B3 size, inspection + write-back, 1 MB time / 100 kB time",
                 r["growth_from_previous"], "<= 12", r["growth_from_previous"] <= 12, "%.1f")
    elif b == "B4":
        goal("B4 steady, last 1000 / first 1000 throughput", r["last_vs_first"], ">= 0.90",
             r["last_vs_first"] >= 0.9)
        grown = r["working_set_end_kb"] - r["working_set_after_warmup_kb"]
        goal("B4 steady, working set growth after warm-up", grown, "flat", None, "%+d kB")
    elif b == "B5":
        c = r["command"]
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["ratio_" + stat]
            goal("B5 PIN pad %s, control / blocking floor, %s" % (c, label), v, "<= 1.5",
                 v <= 1.5)
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["overlapped_ratio_" + stat]
            goal("B5 PIN pad %s, control / overlapped floor, %s" % (c, label), v, "<= 1.1",
                 v <= 1.1)
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["line_ratio_" + stat]
            goal("B5 PIN pad %s, with 9600 baud line time, control / floor, %s" % (c, label), v,
                 "<= 1.05", v <= 1.05)
        note("control %.2f ms, blocking floor %.2f ms, overlapped %.2f ms median; line %.1f ms "
             "for %d bytes" % (r["control_median_ms"], r["floor_median_ms"],
                               r["overlapped_floor_median_ms"], r["line_ms"], r["line_bytes"]))
    elif b == "B6":
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["ratio_" + stat]
            goal("B6 threaded, call to EventResponse / synchronous, " + label, v, "<= 1.1",
                 v <= 1.1)
        note("threaded %.2f ms, synchronous %.2f ms median" %
             (r["threaded_median_ms"], r["synchronous_median_ms"]))
    elif b == "B7":
        for stat, label in (("median", "median"), ("p95", "95th pct")):
            v = r["passes_" + stat]
            goal("B7 cancel, CancelRequest to EventResponse in wait passes, " + label, v, "<= 1",
                 v <= 1)
        note("%.1f ms median, %.1f ms 95th pct, %.1f ms longest; a pass is %.0f ms" %
             (r["cancel_median_ms"], r["cancel_p95_ms"], r["cancel_max_ms"], r["pass_ms"]))
        note("a cancel just after the request went out: %.1f ms median, %.1f ms 95th pct" %
             (r["early_cancel_median_ms"], r["early_cancel_p95_ms"]))
    if r.get("failures", 0):
        rows.append(("%s calls that failed" % b, "%d" % r["failures"], "0", False))
    # Each row of a figure names the build it measured: "B1 x64 latency ...".
    for i in range(first, len(rows)):
        name = rows[i][0]
        if name.startswith(b + " "):
            rows[i] = (b + " " + r.get("arch", "") + name[len(b):],) + rows[i][1:]
# The bracketed notes under a figure run on as long as they need.
width = max([len(r[0]) for r in rows if r[1]] or [10])
print("%-*s  %10s  %8s  %s" % (width, "measure", "figure", "goal", "met"))
for name, figure, goal, met in rows:
    if not figure:
        print(name)
        continue
    mark = "" if met is None else ("yes" if met else "NO")
    print("%-*s  %10s  %8s  %s" % (width, name, figure, goal, mark))
PY
