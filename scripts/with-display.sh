#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) with the build tree's
# Wine prefix, booted first; stops that prefix's wineserver afterwards. The tests
# press keys and take the foreground, so they never run on the user's desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MOYUAN_BUILD_DIR:-$root/build/x64}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine names Unix files in the locale's character set: without a UTF-8 locale (a
# fresh container sets none) it cannot make a file or folder with a Chinese name.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
mkdir -p "$WINEPREFIX"
# The build's own Wine loader: wine64 for the 64-bit build, the 32-bit wine for the other.
wine=/usr/lib/wine/wine64
if [ -x "$build/wine-run.sh" ]; then wine="$build/wine-run.sh"; fi

if [ -z "${MOYUAN_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env MOYUAN_IN_XVFB=1 "$0" "$@"
fi

# An empty X resource file: without one, Xlib reads ~/.Xdefaults afresh for every
# font Wine selects, thousands of times in one start of the program.
xresources=$(mktemp)
export XENVIRONMENT="$xresources"

keeper_pid=""
cleanup() {
  [ -z "$keeper_pid" ] || kill "$keeper_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -f "$xresources"
}
trap cleanup EXIT
# A wineserver left running for this prefix belongs to a display that is gone.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
# One wineserver for the whole run: starting it afresh for every test program
# costs seconds. Boot the prefix with it, so that Wine's own background processes
# (which would hold the tests' output pipes open) start here, writing nowhere.
/usr/lib/wine/wineserver -p
"$wine" wineboot -u </dev/null >/dev/null 2>&1 || true
# The window as a person sees it: Chinese captions drawn with a Chinese font.
MOYUAN_WINE="$wine" "$root/scripts/wine-prefix.sh"
# Wine's own tray window, where the program's notification-area icon shows when the
# display has no X tray, stays hidden: while it is up, taking the last icon out of it
# waits two seconds on this display without a window manager (it hides itself),
# which every test's exit would pay. The notification-area tests show it themselves.
if ! grep -q '^"ShowSystray"="n"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v ShowSystray /t REG_SZ /d n /f </dev/null >/dev/null 2>&1 || true
  # Read when Wine's desktop process starts: start it afresh.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  /usr/lib/wine/wineserver -p
  "$wine" wineboot -u </dev/null >/dev/null 2>&1 || true
fi
keeper="$build/bin/KeepDesktop.exe"
if [ -f "$keeper" ]; then
  "$wine" "$keeper" </dev/null >/dev/null 2>&1 &
  keeper_pid=$!
fi
"$@"
