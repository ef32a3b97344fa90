#!/usr/bin/env bash
# The installer packages' own tables, read with msiinfo (no Windows needed): where the removal's
# custom action that clears the SharedPassphrase setting runs, and what undoes it when the removal
# fails after it.
#
#   package_tables_test.sh ARCH PACKAGES NEXT_PACKAGES
#
# Exit 0 when every check passed, 1 when one failed, 77 (skipped) without the packages.
set -uo pipefail

arch=$1 packages=$2 next_packages=$3
list=$(ls "$packages"/Quillet-*-"$arch".msi "$next_packages"/Quillet-*-"$arch".msi 2>/dev/null)
[ -n "$list" ] || { echo "no $arch packages in $packages and $next_packages: ./quillet package makes them"; exit 77; }

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# sequence PACKAGE ACTION: the action's number in InstallExecuteSequence, empty when not there.
sequence() { msiinfo export "$1" InstallExecuteSequence | tr -d '\r' | awk -F'\t' -v a="$2" '$1 == a { print $3 }'; }

while read -r package; do
  name=$(basename "$package")
  clear=$(sequence "$package" ClearSetting)
  [ -n "$clear" ] || { fail "$name: no ClearSetting in InstallExecuteSequence"; continue; }
  # A deferred action runs only inside the script (after InstallInitialize); REMOVE is ALL only
  # after InstallValidate when the product goes by its features set absent; the files must
  # still be there for QuilletConfig to run (before RemoveFiles).
  while read -r relation action; do
    at=$(sequence "$package" "$action")
    case $relation in after) [ "$clear" -gt "$at" ] ;; before) [ "$clear" -lt "$at" ] ;; esac
    if [ $? -eq 0 ]; then
      pass "$name: ClearSetting ($clear) runs $relation $action ($at)"
    else
      fail "$name: ClearSetting ($clear) does not run $relation $action ($at)"
    fi
  done <<'TABLE'
after InstallValidate
after InstallInitialize
before RemoveFiles
TABLE
  # A removal that fails after the setting is cleared rolls back to an installed product: the
  # setting must come back with it, by a rollback action (in-script, type bits 0x400 and 0x100)
  # sequenced before ClearSetting, or ClearSetting must wait for the commit (0x400 and 0x200).
  types=$(msiinfo export "$package" CustomAction | tr -d '\r' | awk -F'\t' 'NR > 3 { print $1, $2 }')
  undone=
  while read -r action type; do
    bits=$(( (type >> 8) & 7 ))  # 4 in the script, 1 rollback, 2 commit
    at=$(sequence "$package" "$action")
    if [ "$action" = ClearSetting ] && [ $bits -eq 6 ]; then undone="ClearSetting runs at the commit"; fi
    if [ $bits -eq 5 ] && [ -n "$at" ] && [ "$at" -lt "$clear" ]; then undone="the rollback action $action"; fi
  done <<<"$types"
  [ -n "$undone" ] && pass "$name: a removal rolled back keeps the setting ($undone)" ||
    fail "$name: nothing undoes ClearSetting: a removal that fails after it leaves the till installed without its setting"
done <<<"$list"

echo "$failures failed"
[ $failures -eq 0 ]
