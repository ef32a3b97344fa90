#!/usr/bin/env bash
# The installer packages' own tables, read with msiinfo (no Windows needed): where the removal's
# custom action that clears the SharedPassphrase setting runs.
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
done <<<"$list"

echo "$failures failed"
[ $failures -eq 0 ]
