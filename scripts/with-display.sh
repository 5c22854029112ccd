#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) with the build tree's
# Wine prefix, booted first; stops that prefix's wineserver afterwards. The tests
# press keys and take the foreground, so they never run on the user's desktop.
#
# For the tests (ctest), which run side by side, each on a display and in a Wine
# prefix of its own (the build's wine-test.sh), it also makes the prefix every test
# copies from the booted one (test-prefix/ of the build), and checks after the
# command that the tests changed nothing of it that the copies share. ctest runs
# as many tests at once as MOYUAN_TEST_JOBS says (else CTEST_PARALLEL_LEVEL, else
# two per core it may use: a test mostly waits for windows; 1 runs them one at a
# time; ctest's own -j wins).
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
launcher=""
if [ -x "$build/wine-test.sh" ]; then launcher="$build/wine-test.sh"; fi

jobs=$((2 * $(nproc)))
export CTEST_PARALLEL_LEVEL="${MOYUAN_TEST_JOBS:-${CTEST_PARALLEL_LEVEL:-$jobs}}"

display_dir=""
keeper_pid=""
cleanup() {
  [ -z "$keeper_pid" ] || kill "$keeper_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  if [ -n "$display_dir" ]; then
    "$root/scripts/xvfb.sh" stop "$display_dir"
    rm -rf "$display_dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A caller that brings a display of its own says so (MOYUAN_IN_XVFB).
if [ -z "${MOYUAN_IN_XVFB:-}" ]; then
  display_dir=$(mktemp -d "${TMPDIR:-/tmp}/moyuan-display.XXXXXX")
  DISPLAY=$("$root/scripts/xvfb.sh" start "$display_dir")
  export DISPLAY XAUTHORITY="$display_dir/Xauthority"
  # An empty X resource file: without one, Xlib reads ~/.Xdefaults afresh for every
  # font Wine selects, thousands of times in one start of the program.
  : >"$display_dir/xresources"
  export XENVIRONMENT="$display_dir/xresources"
fi

# A wineserver left running for this prefix belongs to a display that is gone.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
# One wineserver for the whole run: starting it afresh for every program costs
# seconds. Boot the prefix with it, so that Wine's own background processes
# (which would hold the command's output pipes open) start here, writing nowhere.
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
if [ -n "$launcher" ]; then
  # The wineserver saves the registry as it ends: the tests' copy then holds it all.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  "$launcher" --remove-dead-runs
  "$launcher" --take-prefix "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
fi
keeper="$build/bin/KeepDesktop.exe"
if [ -f "$keeper" ]; then
  "$wine" "$keeper" </dev/null >/dev/null 2>&1 &
  keeper_pid=$!
fi
status=0
"$@" || status=$?
if [ -n "$launcher" ] && ! "$launcher" --check-prefix; then
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
