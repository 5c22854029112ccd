#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine (on the
# current display, or on a virtual one when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Configured once; the build itself reconfigures when a CMakeLists.txt changes.
[ -f build/x64/Makefile ] || cmake --preset x64 >/dev/null
cmake --build --preset x64 -j"$(nproc)" --target Moyuan
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-moyuan}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine names Unix files and the window's title in the locale's character set:
# without a UTF-8 locale (a fresh container sets none) Chinese becomes "?".
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
# Chinese fonts for the captions (only what the prefix lacks is added), then the
# program, both on the display the program is shown on: Wine programs that the
# set-up starts keep their session going for a moment, and a program that joins
# a session begun without a display cannot open a window.
start='scripts/wine-prefix.sh && exec /usr/lib/wine/wine64 build/x64/bin/Moyuan.exe'
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a bash -c "$start"
fi
exec bash -c "$start"
