#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian 12 machine (run as root).
# Does nothing that is already done, so it is cheap to call before every build.
set -euo pipefail

# mingw-w64 for both Windows trees (i686: VORBIX32.xll, x86-64: VORBIX64.xll); Wine's 64-bit
# loader runs the win64 tree and boots the prefix, its 32-bit one (wine32:i386) the win32 tree.
# git lists the sources that the format check reads; numpy and pandas run the numpy side of
# scripts/compare-scorers.sh; zip, unzip, osslsigncode and openssl make, sign and check the
# release package (scripts/package.sh).
packages=(cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
          libfast-float-dev libfann-dev g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
          wine wine64 wine32:i386 valgrind python3 python3-numpy python3-pandas clang-format git
          zip unzip osslsigncode openssl)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing=(force-update)
fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${packages[@]}" >/dev/null
fi
# A kernel that cannot run 32-bit programs gets qemu's i386 emulator for them, so that the win32
# tree's Wine tests run there too (nothing changes where they run already).
bash "$(dirname "$0")/i386-emulation.sh"
