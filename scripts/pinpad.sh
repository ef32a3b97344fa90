#!/usr/bin/env bash
# The simulated PIN pad for demos: QuilletPinPadSim.exe on a null-modem pair in the build's Wine
# prefix, its other end a COM port for the control.
#
#   ./quillet pinpad start [OPTIONS...]   build, make the pair, start the pad (OPTIONS go to
#                                         QuilletPinPadSim, e.g. --status S20=01,00)
#   ./quillet pinpad stop                 stop the pad (by its process id) and remove the pair
#   ./quillet pinpad status               say whether it runs, and on which port
#
# --arch x64 runs it in the 64-bit build's prefix instead of the 32-bit one.
#
# start names the COM port to put into the request's ComPort. The pad runs until stop.
set -euo pipefail

usage() {
  echo "usage: ./quillet pinpad start [QuilletPinPadSim options...] | stop | status" >&2
  exit 2
}

say() { echo "quillet pinpad: $*"; }

build=$QUILLET_BUILD
state=$build/pinpad-sim
run=$build/wine-run
sim=$build/tools/pinpad/QuilletPinPadSim.exe
# The control's port comes first from here on; the pad takes the next free one.
first_port=5

run_is_open() {
  [ -s "$build/wine-session/display" ] &&
    kill -0 "$(cat "$build/wine-session/xvfb.pid" 2>/dev/null)" 2>/dev/null
}

# The simulator has said it is ready, or has ended (a bad option, a port it cannot open).
sim_settled() {
  grep -q '^ready on COM' "$state/sim.log" 2>/dev/null || ! kill -0 "$(cat "$state/sim.pid")" 2>/dev/null
}

running() { [ -f "$state/sim.pid" ] && kill -0 "$(cat "$state/sim.pid")" 2>/dev/null; }

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local tries=$(($1 * 20))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

stop_all() {
  if [ -f "$state/sim.pid" ]; then
    local wrapper child
    wrapper=$(cat "$state/sim.pid")
    # wine-run waits for the Wine process it started; that process takes Ctrl+C (SIGINT).
    child=$(pgrep -P "$wrapper" 2>/dev/null | head -n 1 || true)
    [ -n "$child" ] && kill -INT "$child" 2>/dev/null || true
    if ! wait_for 5 bash -c "! kill -0 $wrapper 2>/dev/null"; then
      [ -n "$child" ] && kill -TERM "$child" 2>/dev/null || true
    fi
  fi
  if [ -d "$state/pair" ]; then
    touch "$state/pair/stop"
    wait_for 5 test -e "$state/pair/stopped" || true
  fi
  # The run start opened closes only when no other program of the prefix runs (a payment server
  # of the user's, say): stop ends the pad and its pair, nothing else.
  if [ -f "$state/opened-run" ]; then
    "$run" --leave
  fi
  rm -rf "$state"
}

start() {
  if running; then
    say "already running: $(cat "$state/said")"
    return 0
  fi
  rm -rf "$state"
  if ! log=$("$QUILLET_ROOT/scripts/build.sh" QuilletPinPadSim 2>&1); then
    echo "$log" >&2
    exit 1
  fi
  mkdir -p "$state"
  if ! run_is_open; then
    "$run" --start
    touch "$state/opened-run"
  fi

  # The pair lives until stop (no time limit); hangups of this terminal do not end it.
  nohup "$QUILLET_ROOT/tools/pinpad/pty_pair.sh" "$state/pair" "$build/wineprefix/dosdevices" \
    "$first_port" 0 </dev/null >/dev/null 2>&1 &
  if ! wait_for 10 test -e "$state/pair/ports"; then
    say "the null-modem pair was not made: $(cat "$state/pair/failed" 2>/dev/null)"
    stop_all
    exit 1
  fi
  read -r host pad <"$state/pair/ports"

  nohup "$run" "$sim" --port "$pad" "$@" </dev/null >"$state/sim.log" 2>&1 &
  echo $! >"$state/sim.pid"
  wait_for 30 sim_settled || true
  if ! grep -q '^ready on COM' "$state/sim.log"; then
    cat "$state/sim.log" >&2
    say "the simulated PIN pad did not start"
    stop_all
    exit 1
  fi
  echo "COM$pad for the pad, ComPort $host for the control" >"$state/said"
  say "the simulated PIN pad runs on COM$pad of the build's Wine prefix"
  say "give the control ComPort $host: <ComPort>$host</ComPort> in the request"
  say "its log (one line per command): $state/sim.log"
  say "stop it with: ./quillet pinpad stop$([ "${QUILLET_ARCHS:-x86}" = x86 ] || echo " --arch $QUILLET_ARCHS")"
}

[ $# -ge 1 ] || usage
cmd=$1
shift
case "$cmd" in
  start) start "$@" ;;
  stop)
    [ $# -eq 0 ] || usage
    if [ -d "$state" ]; then
      stop_all
      say "stopped"
    else
      say "not running"
    fi
    ;;
  status)
    [ $# -eq 0 ] || usage
    if running; then say "running: $(cat "$state/said")"; else say "not running"; fi
    ;;
  *) usage ;;
esac
