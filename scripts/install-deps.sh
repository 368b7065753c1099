#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian 12 machine (run as root).
# Does nothing that is already done, so it is cheap to call before every build.
set -euo pipefail

# mingw-w64 for both Windows trees (i686: VORBIX32.xll, x86-64: VORBIX64.xll); Wine's 64-bit
# loader runs the win64 tree and boots the prefix, its 32-bit one (wine32:i386) the win32 tree.
# git lists the sources that the format check reads; numpy and pandas run the numpy side of
# scripts/compare-scorers.sh. The Python package builds with pybind11 and setuptools for Debian's
# interpreter (python3-dev, python3-venv and python3-pip for the install check), its tests run
# with pytest, and its Dask scoring with dask and distributed. zip, unzip, osslsigncode and openssl
# make, sign and check the release package (scripts/package.sh).
packages=(cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
          libfast-float-dev libfann-dev g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
          wine wine64 wine32:i386 valgrind python3 python3-numpy python3-pandas clang-format git
          python3-dev python3-venv python3-pip python3-setuptools python3-pybind11 pybind11-dev
          python3-pytest python3-dask python3-distributed zip unzip osslsigncode openssl)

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

# The converters, the ONNX export and the model report of the Python package: PyTorch,
# scikit-learn, onnx and matplotlib from Debian. Node.js runs the export's check in ONNX Runtime
# for Node.js (npm's onnxruntime-node, in /opt/vorbix-node): its CPU runtime ships inside the
# package, and its install script, which fetches GPU files from a host these machines cannot
# reach, is skipped. npm comes with a Node.js that has its own (NodeSource's) and from Debian
# otherwise.
model_packages=(python3-torch python3-sklearn python3-onnx python3-matplotlib nodejs)
model_missing=()
for p in "${model_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || model_missing+=("$p")
done
command -v npm >/dev/null || model_missing+=(npm)
if [ ${#model_missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${model_missing[@]}" >/dev/null
fi
VORBIX_NODE_PREFIX=/opt/vorbix-node
if [ ! -f "$VORBIX_NODE_PREFIX/node_modules/onnxruntime-node/package.json" ]; then
  mkdir -p "$VORBIX_NODE_PREFIX"
  npm install --ignore-scripts --no-audit --no-fund --silent --prefix "$VORBIX_NODE_PREFIX" \
    onnxruntime-node@1.31.1 >/dev/null
fi
