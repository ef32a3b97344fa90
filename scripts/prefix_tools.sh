# What the demo and the screenshots share in the build's Wine prefix: a SharedPassphrase for the
# demo and the simulated payment server. Sourced, not run; the caller has opened a Wine run.

# Opens one Wine run (the prefix and the private display) for everything the caller starts, and a
# scratch folder in $work; both go when the script exits, and closing the run stops every program
# still running in the prefix.
quillet_open_wine_run() {
  work=$(mktemp -d)
  trap '"$QUILLET_BUILD/wine-run" --stop 2>/dev/null || true; rm -rf "$work"' EXIT
  "$QUILLET_BUILD/wine-run" --start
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
# server_host and server_port. Closing the Wine run stops it.
quillet_start_payserver() {
  local log=$1 connections=$2 listening
  "$QUILLET_BUILD/wine-run" "$QUILLET_BUILD/tools/payserver/QuilletPayServer.exe" --port 0 \
    --max-connections "$connections" >"$log" 2>&1 &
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

# A purchase request for the configured servers on port $1, written to the file $2.
quillet_write_purchase() {
  cat >"$2" <<XML
<TStream>
  <Transaction>
    <IpPort>$1</IpPort>
    <MerchantID>700000</MerchantID>
    <TranType>Purchase</TranType>
    <Amount>12.50</Amount>
    <InvoiceNo>10001</InvoiceNo>
  </Transaction>
</TStream>
XML
}

# A Linux path as Wine's programs see it.
quillet_windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }
