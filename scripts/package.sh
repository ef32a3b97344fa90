#!/usr/bin/env bash
# Builds the signed Windows Installer packages from packaging/quillet.wxs with wixl:
#
#   build/packages/Quillet-VERSION-x64.msi   both modules and the tools, for a 64-bit Windows
#   build/packages/Quillet-VERSION-x86.msi   the 32-bit module and the tools, for a 32-bit Windows
#
#   ./quillet package [--out DIR] [--version X.Y.Z]
#                     [--cert CERT.pem --key KEY.pem | --pkcs12 FILE.pfx [--password-file FILE]]
#
# Every module, every program and both packages are signed with osslsigncode. The certificate comes
# from the arguments or from QUILLET_SIGN_CERT and QUILLET_SIGN_KEY (PEM files), or QUILLET_SIGN_PKCS12
# with QUILLET_SIGN_PASSWORD_FILE; QUILLET_SIGN_TIMESTAMP names a timestamping server for a real
# release; --password-file (or QUILLET_SIGN_PASSWORD_FILE) holds the password of a protected key or
# PKCS#12 file, so that it is never on a command line. Without a certificate a throwaway test
# certificate is made for this run (its key deleted afterwards; the certificate is kept beside the
# packages as test-signing.crt) and the result says clearly that it is test-signed. Each signature
# is verified as it is made; a file whose signature does not verify is not kept. --version builds the packages under another version (the modules keep theirs).
set -euo pipefail

usage() {
  echo "usage: ./quillet package [--out DIR] [--version X.Y.Z] [--cert CERT.pem --key KEY.pem |" \
    "--pkcs12 FILE.pfx [--password-file FILE]]" >&2
  exit 2
}

out=$QUILLET_ROOT/build/packages
version=
cert=${QUILLET_SIGN_CERT:-}
key=${QUILLET_SIGN_KEY:-}
pkcs12=${QUILLET_SIGN_PKCS12:-}
password_file=${QUILLET_SIGN_PASSWORD_FILE:-}
timestamp=${QUILLET_SIGN_TIMESTAMP:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --version) [ $# -ge 2 ] || usage; version=$2; shift 2 ;;
    --cert) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --pkcs12) [ $# -ge 2 ] || usage; pkcs12=$2; shift 2 ;;
    --password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
    *) usage ;;
  esac
done
say() { echo "quillet package: $*"; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -n "$version" ] || version=$(tr -d ' \r\n' <"$QUILLET_ROOT/VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { say "the version '$version' is not X.Y.Z"; exit 2; }

if ! log=$(QUILLET_ARCHS="x86 x64" "$QUILLET_ROOT/scripts/build.sh" quillet_ocx QuilletConfig 2>&1); then
  echo "$log" >&2
  exit 1
fi

# The signing identity.
test_signed=no
verify_ca=
if [ -n "$pkcs12" ]; then
  sign_identity=(-pkcs12 "$pkcs12")
  [ -n "$password_file" ] && sign_identity+=(-readpass "$password_file")
  verify_ca=${QUILLET_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}
elif [ -n "$cert" ] || [ -n "$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || { say "--cert and --key go together"; exit 2; }
  sign_identity=(-certs "$cert" -key "$key")
  [ -n "$password_file" ] && sign_identity+=(-readpass "$password_file")
  verify_ca=${QUILLET_SIGN_CAFILE:-/etc/ssl/certs/ca-certificates.crt}
else
  # A certificate for this run only: its key lives in a private folder and goes when the run ends.
  test_signed=yes
  signing=$(mktemp -d)
  trap 'rm -rf "$signing"' EXIT
  openssl req -x509 -newkey rsa:3072 -sha256 -days 30 -nodes \
    -subj "/CN=Quillet test signing (throwaway, not trusted)" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$signing/test-signing.key" -out "$signing/test-signing.crt" >/dev/null 2>&1
  cp "$signing/test-signing.crt" "$out/test-signing.crt"
  sign_identity=(-certs "$signing/test-signing.crt" -key "$signing/test-signing.key")
  verify_ca=$signing/test-signing.crt
fi
[ -n "$timestamp" ] && sign_identity+=(-ts "$timestamp")

# Signs a file in place and verifies the signature at once; a file that does not verify is removed.
signed=0
sign() {
  local file=$1 result
  osslsigncode sign "${sign_identity[@]}" -h sha256 -n "Quillet payment control" \
    -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
  if ! result=$(osslsigncode verify -CAfile "$verify_ca" -in "$file" 2>&1); then
    echo "$result" >&2
    rm -f "$file"
    say "the signature of $file does not verify against $verify_ca (QUILLET_SIGN_CAFILE names the roots)"
    exit 1
  fi
  signed=$((signed + 1))
}

# The files as they ship: copied out of the build trees, then signed.
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage/x86" "$stage/x64"
for arch in x86 x64; do
  cp "$QUILLET_ROOT/build/$arch/src/control/QUILLET.OCX" "$QUILLET_ROOT/build/$arch/tools/config/QuilletConfig.exe" \
    "$stage/$arch/"
  sign "$stage/$arch/QUILLET.OCX"
  sign "$stage/$arch/QuilletConfig.exe"
done
# The README beside the control: its first line names this package and the modules' build; the
# front page is followed by the two pages a till's support reads there, deployment and
# troubleshooting.
build_text=$(sed -n 's/^#define QUILLET_BUILD_TEXT "\(.*\)"$/\1/p' \
  "$QUILLET_ROOT/build/x64/generated/quillet_version.h")
{
  printf '%s\r\n' "Quillet $version package; modules: ${build_text:-unknown build}$([ $test_signed = yes ] && echo "; TEST-SIGNED")"
  printf '\r\n'
  for page in README.md docs/deployment.md docs/troubleshooting.md; do
    sed 's/$/\r/' "$QUILLET_ROOT/$page"
    printf '\r\n'
  done
} >"$stage/README.txt"

for arch in x64 x86; do
  package=$out/Quillet-$version-$arch.msi
  (cd "$stage" && wixl -I "$QUILLET_ROOT/packaging" -a "$arch" -D Arch="$arch" -D Version="$version" \
    -D NextPatch="${version%.*}.$((${version##*.} + 1))" -D Stage=. -o "$package" \
    "$QUILLET_ROOT/packaging/quillet.wxs")
  sign "$package"
  say "wrote $package (signed)"
done

say "signed and verified $signed files"
if [ $test_signed = yes ]; then
  say "TEST-SIGNED with a throwaway certificate ($out/test-signing.crt) that no Windows trusts:"
  say "give a code-signing certificate (--cert/--key, --pkcs12 or QUILLET_SIGN_*) for a release"
fi
