#!/usr/bin/env bash
# The release package end to end, from the built trees: scripts/package.sh unsigned and signed
# with a throwaway code-signing certificate; each time the zip's name and exact contents, its
# SHA256SUMS, the binaries against the trees' (without debug information), their version
# resources and their signatures (none in the unsigned package, a valid SHA-256 Authenticode one
# by that certificate in the signed one); and that a bad --sign leaves no zip behind.
# Usage: check_package.sh PYTHON VERSION WIN32_TREE WIN64_TREE
set -uo pipefail
python=$1 version=$2 win32=$3 win64=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for tree in "$win32" "$win64"; do
  [ -f "$tree/generated/vorbix_version.h" ] || { echo "FAIL: no built tree $tree"; exit 1; }
done

package() { # DIST [ARGS...]: runs package.sh on the built trees into DIST
  local dist=$1
  shift
  VORBIX_SKIP_BUILD=1 VORBIX_WIN32_DIR=$win32 VORBIX_WIN64_DIR=$win64 VORBIX_DIST_DIR=$dist \
    bash "$root/scripts/package.sh" "$@"
}

# Checks the zip in DIST; SIGNED is yes or no.
check_zip() {
  local dist=$1 signed=$2 label=$3
  local zip=$dist/vorbix-$version-windows.zip
  [ -f "$zip" ] || { fail "$label: no $zip"; return; }
  local listed expected
  listed=$(cd "$dist" && unzip -Z1 "$zip" | sort | tr '\n' ' ')
  expected="SHA256SUMS VORBIX32.xll VORBIX64.xll docs/excel.md examples/sample.enn vorbix.exe "
  [ "$listed" = "$expected" ] || fail "$label: the zip holds [$listed], expected [$expected]"
  local out=$work/extracted-$label
  rm -rf "$out" && mkdir -p "$out" && unzip -q "$zip" -d "$out" || { fail "$label: unzip"; return; }
  (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "$label: SHA256SUMS does not match"
  [ "$(wc -l <"$out/SHA256SUMS")" -eq 5 ] || fail "$label: SHA256SUMS does not list the five files"
  cmp -s "$out/examples/sample.enn" "$root/examples/sample.enn" || fail "$label: sample.enn differs"
  cmp -s "$out/docs/excel.md" "$root/docs/excel.md" || fail "$label: excel.md differs"
  grep -q "VORBIX $version" "$out/docs/excel.md" || fail "$label: the guide does not name $version"
  local name bits description
  for name in VORBIX32.xll VORBIX64.xll vorbix.exe; do
    case $name in
      VORBIX32.xll) bits=32 description="VORBIX neural network add-in for 32-bit Excel" ;;
      VORBIX64.xll) bits=64 description="VORBIX neural network add-in for 64-bit Excel" ;;
      *) bits=64 description="VORBIX command-line tool for 64-bit Windows" ;;
    esac
    "$python" "$here/version_resource.py" "$out/$name" ProductName=VORBIX FileVersion="$version" \
      ProductVersion="$version" OriginalFilename="$name" FileDescription="$description" \
      --fixed="$version.0" >"$work/resource.txt" || fail "$label: $name: $(grep MISMATCH "$work/resource.txt")"
    # The shipped file is the tree's without debug information.
    local built=$work/stripped-$name strip=x86_64-w64-mingw32-strip
    local tree_file=$win64/$name
    if [ "$name" = VORBIX32.xll ]; then
      strip=i686-w64-mingw32-strip tree_file=$win32/$name
    fi
    local pe linked
    pe=$(od -An -tu4 -j60 -N4 "$tree_file" | tr -d ' ')
    linked=$(od -An -tu4 -j$((pe + 8)) -N4 "$tree_file" | tr -d ' ')
    SOURCE_DATE_EPOCH=$linked "$strip" --strip-debug -o "$built" "$tree_file"
    local verify
    verify=$(osslsigncode verify -in "$out/$name" -CAfile "$work/cert.pem" 2>&1)
    local status=$?
    if [ "$signed" = no ]; then
      cmp -s "$out/$name" "$built" || fail "$label: $name differs from $built"
      [ $status -ne 0 ] || fail "$label: $name verifies as signed"
      grep -qi "no signature" <<<"$verify" || fail "$label: $name: osslsigncode does not report it unsigned: $verify"
    else
      cmp -s "$out/$name" "$built" && fail "$label: $name is the unsigned file"
      [ $status -eq 0 ] || fail "$label: $name does not verify: $verify"
      grep -q "Signature verification: ok" <<<"$verify" || fail "$label: $name: no valid signature: $verify"
      grep -qi "digest algorithm *: *SHA256" <<<"$verify" || fail "$label: $name is not signed with SHA-256"
      grep -q "VORBIX test signer" <<<"$verify" || fail "$label: $name is not signed by the test certificate"
    fi
  done
}

# A throwaway code-signing certificate, valid for a day.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 1 -subj "/CN=VORBIX test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || { echo "FAIL: openssl"; exit 1; }

printed=$(package "$work/unsigned") || fail "unsigned package.sh failed"
[ "$printed" = "$work/unsigned/vorbix-$version-windows.zip" ] || fail "package.sh printed '$printed'"
check_zip "$work/unsigned" no unsigned

package "$work/signed" --sign "$work/cert.pem" "$work/key.pem" >/dev/null || fail "signed package.sh failed"
check_zip "$work/signed" yes signed

# Refused invocations write nothing.
for args in "--sign $work/cert.pem $work/missing.pem" "--sign $work/cert.pem" "--bogus" \
  "--timestamp http://localhost:9" "--sign $work/key.pem $work/key.pem"; do
  # shellcheck disable=SC2086
  if package "$work/refused" $args >"$work/refused.txt" 2>&1; then
    fail "package.sh $args succeeded"
  fi
  grep -q "^package.sh: " "$work/refused.txt" || fail "package.sh $args: no message: $(cat "$work/refused.txt")"
  [ ! -e "$work/refused/vorbix-$version-windows.zip" ] || fail "package.sh $args wrote a zip"
done

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "package vorbix-$version-windows.zip: contents, SHA256SUMS, version resources and signatures as expected"
