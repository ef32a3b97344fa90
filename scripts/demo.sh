#!/usr/bin/env bash
# The first thing to run: one synchronous and one threaded purchase through the real control, in
# the build's Wine prefix, against the simulated payment server (or a server of your own), and a
# Canadian debit sale with the simulated PIN pad; first from a 32-bit sample host with the 32-bit
# control, then from a 64-bit one with the 64-bit control, each in its build's prefix.
#
#   ./quillet demo                      build, register, start QuilletPayServer and
#                                       QuilletPinPadSim, run the purchases and the Canadian sale
#   ./quillet demo --server HOST:PORT   the two purchases against the payment server at HOST:PORT
#   ./quillet demo --arch x86|x64       one build only
#
# Exits 0 only when the server answered the ping and every purchase was approved.
set -euo pipefail

usage() {
  echo "usage: ./quillet demo [--server HOST:PORT] [--arch x86|x64]" >&2
  exit 2
}

server=
while [ $# -gt 0 ]; do
  case "$1" in
    --server) [ $# -ge 2 ] || usage; server=$2; shift 2 ;;
    *) usage ;;
  esac
done

say() { echo "quillet demo: $*"; }

say "building (the first time takes a few minutes)"
if ! log=$("$QUILLET_ROOT/scripts/build.sh" 2>&1); then
  echo "$log" >&2
  exit 1
fi

# One build's demo, in a subshell of its own: its prefix, server, pad and host.
demo_one() (
arch=$1
export QUILLET_BUILD=$QUILLET_ROOT/build/$arch QUILLET_ARCHS=$arch
bits=$([ "$arch" = x64 ] && echo 64 || echo 32)
say() { echo "quillet demo ($arch): $*"; }
echo
say "the $bits-bit build: build/$arch/src/control/QUILLET.OCX from the $bits-bit sample POS host"
# shellcheck source=prefix_tools.sh
. "$QUILLET_ROOT/scripts/prefix_tools.sh"
build=$QUILLET_BUILD
run=$build/wine-run
config=$build/tools/config/QuilletConfig.exe
# One Wine run for everything below: the prefix, the private display, the server and the host.
quillet_open_wine_run

"$QUILLET_ROOT/scripts/register.sh" | sed "s/^quillet: /quillet demo ($arch): /"

if [ -n "$server" ] && ! "$run" "$config" check-passphrase >/dev/null 2>&1; then
  say "no SharedPassphrase is set in the build's Wine prefix; set the one your server uses:"
  say "  ./quillet passphrase set --arch $arch"
  exit 1
fi
# A value for this prefix only, known to the control and to the simulated server.
quillet_ensure_demo_passphrase | sed "s/^quillet: /quillet demo ($arch): /"

if [ -n "$server" ]; then
  host=${server%:*}
  port=${server##*:}
  [ "$host" != "$server" ] && [ -n "$port" ] || usage
  # The request names its server by a dotted address; a name is looked up here.
  if ! [[ $host =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    address=$(getent ahostsv4 "$host" | awk 'NR == 1 { print $1 }')
    [ -n "$address" ] || { say "cannot resolve $host"; exit 1; }
    host=$address
  fi
  say "using the payment server at $host:$port"
else
  # The simulated server on a free port, with the prefix's passphrase: a ping, two purchases, a
  # Canadian sale (and its reversal, should the pad not verify the reply).
  quillet_start_payserver "$work/server.log" 5
  host=$server_host
  port=$server_port
  say "started the simulated payment server QuilletPayServer.exe on $host:$port"
  # The pad the Canadian sale is paid on; the simulated server shares its working keys.
  quillet_start_pinpad 20
  say "started the simulated PIN pad QuilletPinPadSim.exe on COM$pad_com; the control uses" \
    "ComPort $host_com"
  quillet_write_canadian_sale "$port" "$host_com" "$work/canadian.xml"
fi
# The servers come from ServerIPConfig; the request names only the port, which every server of
# the list is tried on.
quillet_write_purchase "$port" "$work/purchase.xml"

# The private display has no window manager; unmanaged windows spare Wine its two-second wait
# whenever a shown window is hidden, so the times below are the control's own.
"$run" reg add 'HKCU\Software\Wine\AppDefaults\QuilletSampleHost.exe\X11 Driver' \
  /v Managed /d N /f >/dev/null 2>&1

say "running the sample POS host: it configures the server with ServerIPConfig and checks it"
say "with PingStoredServerList, then runs a synchronous purchase with the processing dialog and"
say "a threaded one whose response comes as EventResponse"
canadian=()
if [ -z "$server" ]; then
  say "and a Canadian debit sale: the customer swipes, picks the account, types a tip and the"
  say "PIN on the simulated pad; the response carries the receipt lines"
  canadian=(--canadian-request "$(quillet_windows_path "$work/canadian.xml")"
    --canadian 0:demo-canadian)
fi
status=0
"$run" "$build/tools/samplehost/QuilletSampleHost.exe" \
  --request "$(quillet_windows_path "$work/purchase.xml")" \
  --servers "$host" --ping "$port" \
  --run 0:demo-synchronous --run 2:demo-threaded "${canadian[@]}" || status=$?

if [ -z "$server" ]; then
  echo
  say "what the simulated server saw (the ping only connects, then hangs up):"
  sed -n 's/^connection /  connection /p' "$work/server.log"
  echo
  say "what the simulated PIN pad did (it never shows a track, a PIN block or a key):"
  grep -v '^ready on\|^stopped\|^working keys' "$work/pinpad/sim.log" | sed 's/^/  /'
fi
echo
if [ $status -eq 0 ]; then
  if [ -z "$server" ]; then
    say "the server answered the ping, both purchases and the Canadian sale were approved"
  else
    say "the server answered the ping and both purchases were approved"
  fi
else
  say "not every step succeeded (the sample host exited with $status)"
fi
exit $status
)

status=0
results=()
for arch in $QUILLET_ARCHS; do
  if demo_one "$arch"; then
    results+=("$arch approved")
  else
    status=1
    results+=("$arch NOT all approved")
  fi
done
echo
say "$(IFS=,; echo "${results[*]}" | sed 's/,/, /g')"
exit $status
