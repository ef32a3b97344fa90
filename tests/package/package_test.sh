#!/usr/bin/env bash
# The installer package of one width, as an integrator's distribution tool uses it, in a fresh Wine
# prefix of that width: a silent install; the SharedPassphrase stored and the trace turned on with
# the installed QuilletConfig; a purchase from each script host width by each of the three ProgIDs;
# the registry the package wrote against what regsvr32 writes, key for key, in each view; the next
# version installed over it (the settings kept, purchases still approved); the older one refused
# over the newer; and a full removal that leaves no file and no key of ours, the trace's settings
# included.
#
#   package_test.sh ARCH BUILD_TREE PACKAGES NEXT_PACKAGES REBUILT_PACKAGES SOURCE_ROOT
#
# Exit 0 when every check passed, 1 when one failed, 77 (skipped) without the packages.
set -uo pipefail

arch=$1 build=$2 packages=$3 next_packages=$4 rebuilt_packages=$5 root=$6
package=$(ls "$packages"/Quillet-*-"$arch".msi 2>/dev/null | head -n 1)
next=$(ls "$next_packages"/Quillet-*-"$arch".msi 2>/dev/null | head -n 1)
rebuilt=$(ls "$rebuilt_packages"/Quillet-*-"$arch".msi 2>/dev/null | head -n 1)
if [ -z "$package" ] || [ -z "$next" ] || [ -z "$rebuilt" ]; then
  echo "no $arch packages in $packages and $next_packages: ./quillet test makes them (./quillet package)"
  exit 77
fi

# shellcheck source=package_test_support.sh
. "$root/tests/package/package_test_support.sh"
quillet_package_test_start package-test
"$run" --start || exit 1
hosts=("C:\\windows\\system32\\cscript.exe")
[ "$arch" = x64 ] && hosts+=("C:\\windows\\syswow64\\cscript.exe")

# The simulated server, knowing the passphrase the installed tool stores.
printf '%s\n' "$passphrase" | "$run" "$build/tools/payserver/QuilletPayServer.exe" --port 0 \
  --passphrase-stdin >"$work/server.log" 2>&1 &
for _ in $(seq 1 300); do grep -q '^listening on ' "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.log")
[ -n "$port" ] || { cat "$work/server.log"; echo "FAILED: the simulated server did not start"; exit 1; }

# A purchase by each script host width and each ProgID (or just the one given).
purchases() {
  local host progid progids=("${@:-QUILLET.QuilletCtrl. QUILLET.QuilletCtrl QUILLET.QuilletCtrl.1}")
  read -r -a progids <<<"${progids[*]}"
  for host in "${hosts[@]}"; do
    for progid in "${progids[@]}"; do
      if output=$(W "$host" //nologo "$(winpath "$root/tests/pair/both_builds.js")" "$port" "$progid"); then
        pass "$host created $progid and its purchase was approved"
      else
        fail "$host with $progid: $output"
      fi
    done
  done
}

# The package carries the tree's one version number.
version=$(tr -d ' \r\n' <"$root/VERSION")
product_version=$(msiinfo export "$package" Property | sed -n 's/^ProductVersion\t\(.*\)$/\1/p' | tr -d '\r')
[ "$product_version" = "$version" ] && pass "the package's ProductVersion is $version" ||
  fail "the package's ProductVersion is '$product_version', VERSION says $version"

# Install.
if msiexec /i "$package" install.log; then pass "msiexec /i $(basename "$package") /qn"; else
  fail "msiexec /i $(basename "$package") /qn (log: $(grep -m1 -i 'error\|return value 3' "$work/install.log"))"; fi
for folder in "${folders[@]}"; do
  for file in QUILLET.OCX QuilletConfig.exe; do
    [ -f "$(unix_folder "$folder")/$file" ] && pass "installed $folder\\$file" || fail "no $folder\\$file"
  done
done
[ -f "$(unix_folder "${folders[0]}")/README.txt" ] && pass "installed the README" || fail "no README.txt"

if printf '%s\n' "$passphrase" | "$run" "$config" set-passphrase >/dev/null 2>&1; then
  pass "the installed QuilletConfig stored the setting"
else
  fail "the installed QuilletConfig did not store the setting"
fi
if "$run" "$config" trace on full --file-size 65536 --files 3 >/dev/null 2>&1; then
  pass "the installed QuilletConfig turned the trace on"
else
  fail "the installed QuilletConfig did not turn the trace on"
fi
traced() { W "$config" trace show | grep -x 'trace level: full' >/dev/null; }
purchases

# The package's registry against regsvr32's: what the package wrote (after), what is left when
# each module unregisters itself (nothing of the classes), and what each registers (the same).
installed=$(dump)
regsvr32_of() {  # the regsvr32 of the folder's width
  case "$1" in *"(x86)"*) echo "C:\\windows\\syswow64\\regsvr32.exe" ;; *) echo "regsvr32.exe" ;; esac
}
for folder in "${folders[@]}"; do W "$(regsvr32_of "$folder")" /s /u "$folder\\QUILLET.OCX"; done
left=$(dump | grep -v ' HKLM\\')
[ -z "$left" ] && pass "regsvr32 /u leaves none of the package's class keys" ||
  fail "keys the package wrote that regsvr32 /u does not remove: $left"
# Registered the way a side-by-side machine is: the 32-bit build first, the main module last.
for ((i = ${#folders[@]} - 1; i >= 0; i--)); do
  W "$(regsvr32_of "${folders[i]}")" /s "${folders[i]}\\QUILLET.OCX"
done
registered=$(dump)
if [ "$installed" = "$registered" ]; then
  pass "the package wrote what regsvr32 writes, key for key ($(grep -c . <<<"$installed") lines)"
else
  fail "the package's registry differs from regsvr32's:"
  diff <(echo "$installed") <(echo "$registered") | sed 's/^/    /'
fi

products() {  # the installed products named like ours
  W reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /v DisplayName |
    grep -c 'Quillet payment control'
}

# The next version over it.
if msiexec /i "$next" upgrade.log; then pass "msiexec /i $(basename "$next") over it"; else
  fail "the upgrade to $(basename "$next") (log: $(grep -m1 -i 'return value 3' "$work/upgrade.log"))"; fi
[ "$(products)" = 1 ] && pass "one product installed after the upgrade" ||
  fail "$(products) products installed after the upgrade"
if "$run" "$config" check-passphrase >/dev/null 2>&1; then pass "the upgrade kept the setting"; else
  fail "the upgrade lost the setting"; fi
traced && pass "the upgrade kept the trace settings" || fail "the upgrade lost the trace settings"
purchases QUILLET.QuilletCtrl
[ "$(dump)" = "$installed" ] && pass "the upgrade's registry is the same" ||
  fail "the upgrade's registry differs: $(diff <(echo "$installed") <(dump))"

# A full removal.
removed() {  # removed WHAT: no folder of ours and no registry key of ours is left
  local folder left
  for folder in "${folders[@]}"; do
    [ -e "$(unix_folder "$folder")" ] && fail "$1 left $folder: $(ls "$(unix_folder "$folder")")" ||
      pass "$1 removed $folder"
  done
  left=$(dump)
  [ -z "$left" ] && pass "$1 left no registry key of ours, the setting included" ||
    fail "$1 left in the registry: $left"
}
if msiexec /x "$next" remove.log; then pass "msiexec /x $(basename "$next")"; else fail "msiexec /x"; fi
removed "the removal"

# The older package over the newer one, installed afresh. (Wine's removal of the older product
# inside an upgrade also takes the newer one's upgrade registration, so that after an upgrade
# under Wine an older package is no longer recognised as older; Windows keeps it.)
msiexec /i "$next" newer.log || fail "msiexec /i $(basename "$next") afresh"
# Windows shows the launch condition's message (Wine's quiet installer logs no text for it).
message="A newer version of the Quillet payment control is already installed."
if msiexec /i "$package" downgrade.log; then
  fail "the older package installed over the newer one"
# grep reads the whole table: a grep -q that stops at the first match could end msiinfo by a broken
# pipe, which pipefail would count as no match.
elif msiinfo export "$package" LaunchCondition | grep "WIX_DOWNGRADE_DETECTED.*$message" >/dev/null; then
  pass "the older package refused; its message: $message"
else
  fail "the older package refused without a message of its own"
fi
msiexec /x "$next" remove-newer.log || fail "msiexec /x $(basename "$next") after the refusal"
removed "the removal after the refusal"

# Another build of the same version replaces the installed one rather than going beside it. (Each
# scenario here is one step from a clean prefix: Wine's removal of the replaced product also takes
# its successor's upgrade registration, so that a second step would not find the first.)
msiexec /i "$package" again.log || fail "msiexec /i $(basename "$package") again"
"$run" "$config" set-passphrase <<<"$passphrase" >/dev/null 2>&1 || fail "the setting stored again"
if msiexec /i "$rebuilt" rebuilt.log; then pass "another build of $version over it"; else
  fail "another build of $version over it"; fi
[ "$(products)" = 1 ] && pass "one product installed after the rebuilt one" ||
  fail "$(products) products installed after the rebuilt one"
"$run" "$config" check-passphrase >/dev/null 2>&1 && pass "the rebuilt one kept the setting" ||
  fail "the rebuilt one lost the setting"
msiexec /x "$rebuilt" remove-rebuilt.log || fail "msiexec /x $(basename "$rebuilt")"
removed "the removal of the rebuilt one"

echo "$failures failed"
[ $failures -eq 0 ]
