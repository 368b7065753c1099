# Sourced: gives this run a private, initialised Wine prefix (c:\ is $WINEPREFIX/drive_c).
export WINEDEBUG=-all
export WINEARCH=win32
export WINEPREFIX="${VORBIX_WINEPREFIX:-$(mktemp -d /tmp/vorbix-wine.XXXXXX)}"
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
