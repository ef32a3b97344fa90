# What the package test scripts share, sourced after they set arch and build: a fresh prefix of the
# build's width in $work (gone when the script ends), ok/FAILED lines counted in $failures, running
# programs there, the install folders, msiexec with a log, and the registry dump of ours.
#
#   quillet_package_test_start NAME   work=$build/NAME, QUILLET_WINEPREFIX=$work/prefix

quillet_package_test_start() {
  work=$build/$1
  rm -rf "$work"
  mkdir -p "$work"
  export QUILLET_WINEPREFIX=$work/prefix
  run=$build/wine-run
  trap quillet_package_test_finish EXIT
}
quillet_package_test_finish() {
  "$run" --stop >/dev/null 2>&1
  rm -rf "$work"
}

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
# A program in the prefix, its output without carriage returns.
W() { "$run" "$@" 2>/dev/null | tr -d '\r'; }

passphrase=00112233445566778899AABBCCDDEEFF
folders=("C:\\Program Files\\Quillet")
[ "$arch" = x64 ] && folders+=("C:\\Program Files (x86)\\Quillet")
config="${folders[0]}\\QuilletConfig.exe"
unix_folder() { printf '%s/drive_c/%s' "$QUILLET_WINEPREFIX" "$(printf '%s' "${1#C:\\}" | tr '\\' '/')"; }

# msiexec ACTION PACKAGE LOG [PROPERTY=VALUE...]: its exit code, the log kept in $work.
msiexec() {
  local action=$1 file=$2 log=$3
  shift 3
  "$run" msiexec "$action" "$(winpath "$file")" "$@" /qn /l*v "$(winpath "$work/$log")" >/dev/null 2>&1
}
# Every registry key and value of ours, in each view, sorted.
dump() { W "$build/tests/package/registry_dump.exe"; }
