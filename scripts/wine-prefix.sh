# Sourced: gives this run a private, initialised Wine prefix (c:\ is $WINEPREFIX/drive_c).
# One 64-bit prefix serves both Windows trees: 64-bit programs run in it directly, 32-bit ones
# through Wine's WoW64 (on machines that can run 32-bit programs). It is booted with the 64-bit
# loader, which every machine that runs Wine's 64-bit side can start.
export WINEDEBUG=-all
export WINEARCH=win64
export WINEPREFIX="${VORBIX_WINEPREFIX:-$(mktemp -d /tmp/vorbix-wine.XXXXXX)}"
export WINEDLLOVERRIDES="mscoree,mshtml="
if grep -qs '^#arch=win32' "$WINEPREFIX/system.reg"; then
  echo "$WINEPREFIX is a 32-bit Wine prefix; the tests need a 64-bit one (remove it or name another)" >&2
  return 1
fi
bash "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" 64 wineboot -i >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
