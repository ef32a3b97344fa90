#!/usr/bin/env bash
# The installer package of one width the ways a deployment to many tills meets it, each case in a
# fresh Wine prefix of that width: the install script of docs/deployment.md when msiexec answers
# that a restart is needed; the product removed by setting its feature absent; a second build of
# the same version installed over the first; and (on a 64-bit Windows) the 32-bit package
# installed beside the 64-bit one and removed again. Each case ends with the till as the case
# expects: the setting stored on a till that has the control, nothing of ours (the setting
# included) on one that has not.
#
#   deployment_test.sh ARCH BUILD_TREE PACKAGES SOURCE_ROOT [CASE]
#
# With CASE (readme-script, feature-removed, same-version-rebuild, x86-beside-x64) only that case
# runs, in a work folder of its own, so that ctest runs the cases side by side: each waits mostly
# for its fresh prefix. Exit 0 when every check passed, 1 when one failed, 77 (skipped) without the
# packages.
set -uo pipefail

arch=$1 build=$2 packages=$3 root=$4 only=${5:-}
case $only in
  "" | readme-script | feature-removed | same-version-rebuild | x86-beside-x64) ;;
  *) echo "no deployment case '$only'"; exit 1 ;;
esac
package=$(ls "$packages"/Quillet-*-"$arch".msi 2>/dev/null | head -n 1)
[ -n "$package" ] || { echo "no $arch package in $packages: ./quillet package makes it"; exit 77; }
version=$(basename "$package" | sed 's/^Quillet-\(.*\)-[a-z0-9]*\.msi$/\1/')

# shellcheck source=package_test_support.sh
. "$root/tests/package/package_test_support.sh"
quillet_package_test_start "deployment-test${only:+-$only}"
# Whether the case is one this run takes.
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
set_passphrase() { printf '%s\n' "$passphrase" | "$run" "$config" set-passphrase >/dev/null 2>&1; }
configured() { "$run" "$config" check-passphrase >/dev/null 2>&1; }
# The products of ours the installer has registered, one product code a line.
products() {
  W reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' |
    sed -n 's/.*\\\({[0-9A-F-]*}\)$/\1/p' | while read -r code; do
      W reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" /v DisplayName |
        grep -q 'Quillet payment control' && echo "$code"
    done
}
fresh() {  # fresh CASE: a new prefix with the package installed
  "$run" --stop >/dev/null 2>&1
  rm -rf "$QUILLET_WINEPREFIX" "$QUILLET_WINEPREFIX.session"
  "$run" --start >/dev/null || { fail "$1: no prefix"; return 1; }
  msiexec /i "$package" "$1-install.log" || { fail "$1: msiexec /i $(basename "$package")"; return 1; }
}
nothing_left() {  # nothing_left CASE: no folder, no product, no registry key of ours
  local folder left
  for folder in "${folders[@]}"; do
    [ -e "$(unix_folder "$folder")" ] && fail "$1 left $folder" || pass "$1 removed $folder"
  done
  left=$(products)
  [ -z "$left" ] && pass "$1 left no product of ours registered" || fail "$1 left the products $left registered"
  left=$(dump)
  [ -z "$left" ] && pass "$1 left no registry key of ours, the setting included" || fail "$1 left $(grep -c . <<<"$left") registry lines of ours: $(grep -m3 -e HKLM -e InprocServer32 <<<"$left" | tr '\n' ';')"
}

# The install script of docs/deployment.md, word for word, beside the package and the passphrase
# file, with an msiexec that answers 3010: installed, a restart needed (the till's program holds
# the old control).
case=readme-script
if wanted $case && fresh $case; then
  "$run" "$config" clear-passphrase >/dev/null 2>&1
  dir=$work/deploy
  mkdir -p "$dir"
  sed -n '/^```bat$/,/^```$/p' "$root/docs/deployment.md" | sed '1d;$d' | sed 's/$/\r/' >"$dir/install-quillet.cmd"
  script_package=$(sed -n 's/.*%~dp0\(Quillet-[^"]*\.msi\)".*/\1/p' "$dir/install-quillet.cmd")
  cp "$package" "$dir/$script_package"
  printf '%s\r\n' "$passphrase" >"$dir/passphrase.txt"
  cp "$build/tests/package/restart_needed.exe" "$dir/msiexec.exe"
  W cmd /c "cd /d $(winpath "$dir") && install-quillet.cmd" >"$work/script.out"
  configured && pass "$case: the setting stored after msiexec answered 3010" ||
    fail "$case: msiexec answered 3010 (installed, restart needed) and the script stored no setting"
  [ -e "$dir/passphrase.txt" ] && fail "$case: the script left the passphrase file on the till" ||
    pass "$case: the passphrase file is gone"
fi

# Removed by setting the one feature absent (what a tool that removes by feature does): a full
# removal all the same.
case=feature-removed
if wanted $case && fresh $case; then
  set_passphrase || fail "$case: set-passphrase"
  msiexec /i "$package" remove-feature.log REMOVE=Control || fail "$case: msiexec /i REMOVE=Control"
  nothing_left "$case"
fi

# A second build of the same version (another signature, say): it takes the first one's place,
# and its removal takes everything.
case=same-version-rebuild
if wanted $case && fresh $case; then
  set_passphrase || fail "$case: set-passphrase"
  (cd "$packages/stage" && wixl -I "$root/packaging" -a "$arch" -D Arch="$arch" -D Version="$version" \
    -D NextPatch="${version%.*}.$((${version##*.} + 1))" -D Stage=. -o "$work/rebuilt.msi" \
    "$root/packaging/quillet.wxs") || fail "$case: wixl"
  msiexec /i "$work/rebuilt.msi" rebuilt.log || fail "$case: msiexec /i the rebuilt package"
  count=$(products | grep -c .)
  [ "$count" -eq 1 ] && pass "$case: one product of ours registered" ||
    fail "$case: $count products of ours registered after the same version went in again"
  msiexec /x "$work/rebuilt.msi" rebuilt-remove.log || fail "$case: msiexec /x the rebuilt package"
  nothing_left "$case"
fi

# The 32-bit package on a 64-bit Windows that has the 64-bit one: whether it is refused or goes in,
# once it is removed the 64-bit package's installation is as it was, its 32-bit module, that
# module's registration and the setting included.
x86_package=$(ls "$packages"/Quillet-*-x86.msi 2>/dev/null | head -n 1)
case=x86-beside-x64
if wanted $case && [ "$arch" = x64 ] && [ -n "$x86_package" ] && fresh $case; then
  set_passphrase || fail "$case: set-passphrase"
  before=$(dump)
  msiexec /i "$x86_package" x86-install.log && msiexec /x "$x86_package" x86-remove.log
  for folder in "${folders[@]}"; do
    for file in QUILLET.OCX QuilletConfig.exe; do
      [ -f "$(unix_folder "$folder")/$file" ] && pass "$case: $folder\\$file still there" ||
        fail "$case: the x86 package's removal deleted $folder\\$file"
    done
  done
  configured && pass "$case: the setting kept" || fail "$case: the x86 package's removal cleared the setting"
  [ "$(dump)" = "$before" ] && pass "$case: the registry as it was" ||
    fail "$case: the x86 package's removal changed the registry: $(diff <(echo "$before") <(dump) | grep -c '^<') lines gone"
fi

echo "$failures failed"
[ $failures -eq 0 ]
