#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need. Quiet when done already.
set -euo pipefail

# Package names; "cmd:" entries are checked by command, the rest by dpkg status.
packages=(
  wine wine32:i386 libwine:i386 wine64 libwine
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev mingw-w64-tools
  cmake ninja-build googletest
  # The native core: clang with its sanitizer and fuzzer runtimes (which hold both word sizes'),
  # and the 32-bit C and C++ libraries that -m32 links against.
  clang libclang-rt-14-dev gcc-multilib lib32stdc++-12-dev
  xvfb xauth socat imagemagick procps python3
  wixl msitools osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
i386=yes
dpkg --print-foreign-architectures | grep -qx i386 || i386=no

if [ ${#missing[@]} -eq 0 ] && [ $i386 = yes ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "quillet setup: missing packages: ${missing[*]}" >&2
  [ $i386 = no ] && echo "quillet setup: the i386 architecture is not enabled either" >&2
  echo "quillet setup: run 'sudo ./quillet setup' once to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ $i386 = no ]; then
  echo "quillet setup: enabling the i386 architecture"
  dpkg --add-architecture i386
fi
# Always refresh before installing: a machine's lists may name versions the mirror no longer has.
echo "quillet setup: apt-get update"
apt-get update -qq
echo "quillet setup: installing ${missing[*]}"
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "quillet setup: done"
