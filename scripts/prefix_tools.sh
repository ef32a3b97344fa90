# What the demo and the screenshots share in the build's Wine prefix: a SharedPassphrase for the
# demo, the simulated payment server and the simulated PIN pad. Sourced, not run; the caller has
# opened a Wine run with quillet_open_wine_run.

# Uses the Wine run of the build's prefix that is open (one the user keeps for a program of their
# own, say) or opens one, for everything the caller starts, and a scratch folder in $work; the
# folder goes when the script exits. At the exit the programs the caller started with
# quillet_start_program end (by their process ids), a PIN pad's null-modem pair goes, and a run
# the caller opened closes only when no other program of the prefix runs: nothing the caller did
# not start ends.
quillet_open_wine_run() {
  work=$(mktemp -d)
  quillet_programs=()
  trap quillet_close_wine_run EXIT
  quillet_opened_run=$("$QUILLET_BUILD/wine-run" --join)
}

quillet_close_wine_run() {
  local pid
  for pid in "${quillet_programs[@]+"${quillet_programs[@]}"}"; do
    quillet_stop_program "$pid"
  done
  [ -d "$work/pinpad/pair" ] && quillet_stop_pinpad "$work/pinpad"
  if [ "${quillet_opened_run:-}" = opened ]; then
    "$QUILLET_BUILD/wine-run" --leave || true
  fi
  rm -rf "$work"
}

# Starts a Windows program in the background in the open run (wine-run PROGRAM ARGS..., its
# output where the caller redirects it), to end at quillet_close_wine_run.
quillet_start_program() {
  "$QUILLET_BUILD/wine-run" "$@" &
  quillet_programs+=($!)
}

# Ends the program that wine-run process $1 runs, if it still does: Ctrl+C (SIGINT) first, which
# the console programs take, then SIGTERM. Only that process and its wine-run.
quillet_stop_program() {
  local wrapper=$1 child
  kill -0 "$wrapper" 2>/dev/null || return 0
  child=$(pgrep -P "$wrapper" 2>/dev/null | head -n 1 || true)
  [ -n "$child" ] && kill -INT "$child" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$wrapper" 2>/dev/null || return 0
    sleep 0.05
  done
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$wrapper" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -TERM "$wrapper" 2>/dev/null || true
}

# Stores a random SharedPassphrase when none is set, and says so; the value is never shown.
quillet_ensure_demo_passphrase() {
  local config=$QUILLET_BUILD/tools/config/QuilletConfig.exe value
  "$QUILLET_BUILD/wine-run" "$config" check-passphrase >/dev/null 2>&1 && return 0
  value=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
  printf '%s\n' "$value" | "$QUILLET_BUILD/wine-run" "$config" set-passphrase >/dev/null
  value=
  echo "quillet: no SharedPassphrase was set in the build's Wine prefix: stored a random one" \
    "for the demo"
}

# Starts QuilletPayServer.exe on a free port for at most $2 connections, logging to $1; sets
# server_host and server_port. It starts at the default working keys and keeps them in $work,
# as the pad quillet_start_pinpad starts does: the files of the prefix's own simulators (a pad of
# ./quillet pinpad, say) stay as they are. Closing the Wine run stops it.
quillet_start_payserver() {
  local log=$1 connections=$2 listening
  quillet_start_program "$QUILLET_BUILD/tools/payserver/QuilletPayServer.exe" --port 0 \
    --max-connections "$connections" --keys-file "$(quillet_windows_path "$work/server-keys")" \
    >"$log" 2>&1
  for _ in $(seq 1 300); do
    grep -q '^listening on ' "$log" 2>/dev/null && break
    sleep 0.1
  done
  listening=$(sed -n 's/^listening on \([0-9.]*\):\([0-9]*\).*/\1 \2/p' "$log")
  if [ -z "$listening" ]; then
    cat "$log" >&2
    echo "quillet: the simulated payment server did not start" >&2
    return 1
  fi
  read -r server_host server_port <<<"$listening"
}

# A purchase request for the configured servers on port $1, written to the file $2: the shipped
# samples/requests/purchase.xml with that port.
quillet_write_purchase() {
  sed "s|<IpPort>[0-9]*</IpPort>|<IpPort>$1</IpPort>|" \
    "$QUILLET_ROOT/samples/requests/purchase.xml" >"$2"
}

# Starts QuilletPinPadSim.exe on a null-modem pair of its own in the prefix (two ptys joined by
# socat, linked as COM ports from $1 on), its state and log (sim.log) in $work/pinpad; sets
# pad_com (the pad's end) and host_com (the control's end, for the request's ComPort).
quillet_start_pinpad() {
  local state=$work/pinpad
  mkdir -p "$state"
  "$QUILLET_ROOT/tools/pinpad/pty_pair.sh" "$state/pair" "$QUILLET_BUILD/wineprefix/dosdevices" \
    "$1" 600 </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 200); do
    [ -e "$state/pair/ports" ] || [ -e "$state/pair/failed" ] && break
    sleep 0.05
  done
  if [ ! -e "$state/pair/ports" ]; then
    echo "quillet: the null-modem pair was not made: $(cat "$state/pair/failed" 2>/dev/null)" >&2
    return 1
  fi
  read -r host_com pad_com <"$state/pair/ports"
  quillet_start_program "$QUILLET_BUILD/tools/pinpad/QuilletPinPadSim.exe" \
    --port "$pad_com" --keys-file "$(quillet_windows_path "$state/pad-keys")" >"$state/sim.log" 2>&1
  for _ in $(seq 1 300); do
    grep -q '^ready on COM' "$state/sim.log" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$state/sim.log" >&2
  echo "quillet: the simulated PIN pad did not start" >&2
  return 1
}

# Removes the pair that quillet_start_pinpad made in $1 (the pad has ended before).
quillet_stop_pinpad() {
  touch "$1/pair/stop"
  for _ in $(seq 1 100); do
    [ -e "$1/pair/stopped" ] && return 0
    sleep 0.05
  done
}

# A Canadian debit sale of 12.50, the tip typed on the pad, for the servers on port $1 and the
# pad on ComPort $2, written to the file $3: the shipped samples/requests/canadian-sale.xml with
# that port and ComPort.
quillet_write_canadian_sale() {
  sed -e "s|<IpPort>[0-9]*</IpPort>|<IpPort>$1</IpPort>|" \
    -e "s|<ComPort>[0-9]*</ComPort>|<ComPort>$2</ComPort>|" \
    "$QUILLET_ROOT/samples/requests/canadian-sale.xml" >"$3"
}

# A Linux path as Wine's programs see it.
quillet_windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
