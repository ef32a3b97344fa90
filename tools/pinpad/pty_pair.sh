#!/usr/bin/env bash
# A null-modem pair for a Wine prefix: two ptys joined by socat, named as two COM ports there.
#
#   pty_pair.sh STATE_DIR DOSDEVICES_DIR FIRST_PORT [LIFETIME_SECONDS]
#
# Under Wine, \\.\COMn is whatever $WINEPREFIX/dosdevices/comN links to, looked up at every open,
# so a link made while programs run is seen by the next open and no registry entry is needed.
# This claims the first two free numbers from FIRST_PORT on (a program at one end, the simulated
# pad at the other) and writes "HOST PAD" into STATE_DIR/ports once both are linked, or the
# reason into STATE_DIR/failed. It keeps the pair until STATE_DIR/stop appears, it is told to
# stop (TERM, INT, HUP), socat ends, or LIFETIME_SECONDS have passed (0 or none: no limit); then
# it removes its links, ends socat and removes what it wrote. Asked by STATE_DIR/stop, it leaves
# STATE_DIR/stopped for the asker, who removes the folder; after a failure it leaves
# STATE_DIR/failed the same way; otherwise nobody waits for it and the folder goes with it.
#
# STATE_DIR must be new or empty: the files of an earlier pair (its ports, its stopped) would be
# read as this one's, so a folder that holds anything is refused.
#
# Numbers are claimed with a link that is made only if the name is free, under a lock on the
# dosdevices folder that every claimer takes, so programs running at the same time in one prefix
# never share a port. A link left behind by a pair that was killed points at a pty that is gone;
# it is taken over.
set -uo pipefail

state=${1:?state directory}
dosdevices=${2:?dosdevices directory}
first=${3:?first port number}
lifetime=${4:-0}

mkdir -p "$state"
if [ -n "$(ls -A "$state" 2>/dev/null)" ]; then
  echo "pty_pair.sh: $state is not empty; a pair needs a folder of its own" >&2
  exit 2
fi
claimed=()
socat_pid=
holders=()
failed=

fail() {
  printf '%s\n' "$*" >"$state/failed"
  failed=1
  exit 1
}

claim() {  # claim TARGET: prints the number it linked to TARGET
  local n link
  for ((n = first; n <= 255; n++)); do
    link=$dosdevices/com$n
    # A dangling link of an earlier pair of ours (its state directory gone with its pty).
    if [ -L "$link" ] && [ ! -e "$link" ] && [[ $(readlink "$link") == */host || \
         $(readlink "$link") == */pad ]]; then
      rm -f "$link"
    fi
    if ln -s "$1" "$link" 2>/dev/null; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

release() {
  local n link
  (
    flock 9
    for n in "${claimed[@]}"; do
      link=$dosdevices/com$n
      case "$(readlink "$link" 2>/dev/null)" in
        "$state/host" | "$state/pad") rm -f "$link" ;;
      esac
    done
  ) 9<"$dosdevices"
  for pid in "${holders[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null
    wait "$socat_pid" 2>/dev/null
  fi
  rm -f "$state/host" "$state/pad" "$state/host.held" "$state/pad.held" "$state/ports" \
    "$state/ports.new" "$state/socat.log"
  if [ -e "$state/stop" ] || [ -n "$failed" ]; then
    touch "$state/stopped"
  else
    rm -rf "$state"
  fi
}
trap 'exit 0' TERM INT HUP
trap release EXIT

# With a lifetime, socat ends by itself a little after it, even if this script was killed.
limit=()
[ "$lifetime" -gt 0 ] && limit=(timeout $((lifetime + 5)))
"${limit[@]}" socat pty,raw,echo=0,link="$state/host" pty,raw,echo=0,link="$state/pad" \
  >"$state/socat.log" 2>&1 &
socat_pid=$!
for _ in $(seq 1 200); do
  [ -e "$state/host" ] && [ -e "$state/pad" ] && break
  kill -0 "$socat_pid" 2>/dev/null || fail "socat ended: $(cat "$state/socat.log")"
  sleep 0.01
done
[ -e "$state/host" ] && [ -e "$state/pad" ] || fail "socat made no ptys"

# A tty that a session leader without a terminal opens becomes that session's controlling
# terminal, and the wineserver is such a leader: it would take a pty when Wine first opens its
# port, and get SIGHUP when socat closes it. So each end is first made the controlling terminal
# of a session of our own, which holds it (and keeps it open) for as long as the pair lives.
hold() {  # hold PTY READY_FILE
  setsid bash -c 'exec 3<>"$1" && : >"$2"; while kill -0 "$3" 2>/dev/null; do sleep 0.2; done' \
    _ "$1" "$2" $$ </dev/null >/dev/null 2>&1 &
  holders+=($!)
}
hold "$state/host" "$state/host.held"
hold "$state/pad" "$state/pad.held"
for _ in $(seq 1 200); do
  [ -e "$state/host.held" ] && [ -e "$state/pad.held" ] && break
  sleep 0.01
done
[ -e "$state/host.held" ] && [ -e "$state/pad.held" ] || fail "the ptys could not be held"

# The folder itself is the lock: nothing is left behind to lock.
exec 9<"$dosdevices"
flock 9
host=$(claim "$state/host") && claimed+=("$host") || fail "no free COM port from $first on"
pad=$(claim "$state/pad") && claimed+=("$pad") || fail "no free COM port from $first on"
exec 9>&-
printf '%s %s\n' "$host" "$pad" >"$state/ports.new"
mv "$state/ports.new" "$state/ports"

start=$SECONDS
while [ ! -e "$state/stop" ] && kill -0 "$socat_pid" 2>/dev/null; do
  if [ "$lifetime" -gt 0 ] && [ $((SECONDS - start)) -ge "$lifetime" ]; then
    break
  fi
  sleep 0.02
done
exit 0
