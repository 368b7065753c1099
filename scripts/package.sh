#!/usr/bin/env bash
# Makes the release package dist/vorbix-VERSION-windows.zip: VORBIX32.xll, VORBIX64.xll,
# vorbix.exe (the command-line tool for 64-bit Windows), examples/sample.enn, the Excel guide
# docs/excel.md and SHA256SUMS (of every other file in the package).
#
# Usage: package.sh [--sign CERT.pem KEY.pem] [--timestamp URL]
#   --sign       signs the two add-ins and vorbix.exe with Authenticode (osslsigncode, SHA-256)
#                with the certificate (chain) in CERT.pem and its private key in KEY.pem
#   --timestamp  with --sign: the RFC 3161 time-stamp server that countersigns each signature
#                (VORBIX_TIMESTAMP_URL gives it too)
# Environment: VORBIX_SKIP_BUILD=1 reuses the built trees as they are; VORBIX_WIN32_DIR and
# VORBIX_WIN64_DIR name the trees (default build/win32, build/win64); VORBIX_DIST_DIR the folder
# the zip goes to (default dist). An existing zip of the same name is replaced only once the new
# one is complete.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

die() {
  echo "package.sh: $*" >&2
  exit 1
}

cert= key= timestamp=${VORBIX_TIMESTAMP_URL:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --sign)
      [ $# -ge 3 ] || die "--sign needs CERT.pem and KEY.pem"
      cert=$2 key=$3
      shift 3
      ;;
    --timestamp)
      [ $# -ge 2 ] || die "--timestamp needs a URL"
      timestamp=$2
      shift 2
      ;;
    -h | --help)
      sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) die "unknown argument '$1' (usage: package.sh [--sign CERT.pem KEY.pem] [--timestamp URL])" ;;
  esac
done
if [ -n "$cert" ]; then
  [ -r "$cert" ] || die "cannot read the certificate $cert"
  [ -r "$key" ] || die "cannot read the private key $key"
  command -v osslsigncode >/dev/null || die "osslsigncode is not installed (scripts/install-deps.sh)"
  cert=$(realpath "$cert") key=$(realpath "$key")
elif [ -n "$timestamp" ] && [ -z "${VORBIX_TIMESTAMP_URL:-}" ]; then
  die "--timestamp needs --sign"
fi
command -v zip >/dev/null || die "zip is not installed (scripts/install-deps.sh)"

# The one version, as the build defines it.
version=$(sed -n 's/^project(vorbix VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no version in CMakeLists.txt"

win32=${VORBIX_WIN32_DIR:-build/win32}
win64=${VORBIX_WIN64_DIR:-build/win64}
if [ "${VORBIX_SKIP_BUILD:-0}" != 1 ]; then
  for preset in win32 win64; do
    cmake --preset "$preset" >/dev/null
  done
  cmake --build "$win32" -j "$(nproc)" --target vorbix_xll
  cmake --build "$win64" -j "$(nproc)" --target vorbix_xll vorbix
fi
for tree in "$win32" "$win64"; do
  header=$tree/generated/vorbix_version.h
  [ -f "$header" ] || die "$tree is not a built Windows tree (no $header)"
  grep -q "^#define VORBIX_VERSION \"$version\"$" "$header" ||
    die "$tree was built for another version than $version: build it again"
done
# The Excel guide names the version it describes; it must be this one, wherever it names one.
grep -q "VORBIX $version" docs/excel.md || die "docs/excel.md does not name version $version"
stale=$({ grep -oE "VORBIX [0-9]+\.[0-9]+\.[0-9]+|vorbix-[0-9]+\.[0-9]+\.[0-9]+-windows" docs/excel.md ||
  true; } | { grep -vxF -e "VORBIX $version" -e "vorbix-$version-windows" || true; } | sort -u | tr '\n' ' ')
[ -z "$stale" ] || die "docs/excel.md names another version than $version: $stale"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/examples" "$stage/docs"
# The trees' files without their debug information (the line tables of RelWithDebInfo), which
# users do not need: a fifth of the size.
for file in "$win32/VORBIX32.xll" "$win64/VORBIX64.xll" "$win64/vorbix.exe"; do
  [ -f "$file" ] || die "missing $file: build the Windows trees first"
  strip=x86_64-w64-mingw32-strip
  [ "$file" = "$win32/VORBIX32.xll" ] && strip=i686-w64-mingw32-strip
  # The stripped file keeps the link time of the built one (strip would stamp the time of now).
  pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
  linked=$(od -An -tu4 -j$((pe + 8)) -N4 "$file" | tr -d ' ')
  SOURCE_DATE_EPOCH=$linked "$strip" --strip-debug -o "$stage/$(basename "$file")" "$file" ||
    die "cannot strip $file"
done
cp examples/sample.enn "$stage/examples/"
cp docs/excel.md "$stage/docs/"

if [ -n "$cert" ]; then
  for binary in VORBIX32.xll VORBIX64.xll vorbix.exe; do
    options=(-certs "$cert" -key "$key" -h sha256 -n "VORBIX $version")
    [ -n "$timestamp" ] && options+=(-ts "$timestamp")
    osslsigncode sign "${options[@]}" -in "$stage/$binary" -out "$stage/$binary.signed" >/dev/null ||
      die "signing $binary failed"
    mv "$stage/$binary.signed" "$stage/$binary"
  done
fi

files=(VORBIX32.xll VORBIX64.xll vorbix.exe examples/sample.enn docs/excel.md)
(cd "$stage" && sha256sum "${files[@]}" >SHA256SUMS)

dist=${VORBIX_DIST_DIR:-dist}
mkdir -p "$dist"
zip_name=vorbix-$version-windows.zip
(cd "$stage" && zip -q -X "$stage/$zip_name" "${files[@]}" SHA256SUMS)
mv "$stage/$zip_name" "$dist/$zip_name"
echo "$dist/$zip_name"
