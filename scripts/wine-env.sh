# The Wine set-up that the Windows tests run in (sourced, not run): a prefix of
# our own, no debug output, no display, and neither Mono nor Gecko (console
# programs need neither, and their installers would ask).
export WINEPREFIX=${KEELORY_WINEPREFIX:-$(pwd)/build-windows/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
KEELORY_WINE=/usr/lib/wine/wine64
[ -x "$KEELORY_WINE" ] || KEELORY_WINE=$(command -v wine64 || command -v wine || echo wine64)

# Makes the prefix when it is missing (about half a minute the first time).
keelory_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  echo "wine: making the prefix $WINEPREFIX"
  "$KEELORY_WINE" wineboot --init >/dev/null 2>&1
  "${KEELORY_WINE%/*}/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
  [ -f "$WINEPREFIX/system.reg" ]
}
