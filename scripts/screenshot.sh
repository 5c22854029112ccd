#!/usr/bin/env bash
# Takes the README's picture of the main window (docs/screenshot.png): starts the
# program under Wine on a virtual display of its own, with a few sample snippets,
# and captures its window. Usage: scripts/screenshot.sh [output.png]
# With --tray first, takes the picture of the icon in the notification area with
# its menu open instead (docs/screenshot-tray.png), the keys live: Wine's own tray
# window, in the top left corner of the display, right-clicked with xdotool.
# Uses the x64 build (MOYUAN_BUILD_DIR, default build/x64; built when missing) and a
# Wine prefix of its own (build/screenshot/wineprefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tray=""
if [ "${1:-}" = --tray ]; then
  tray=1
  shift
fi
out="${1:-$root/docs/screenshot${tray:+-tray}.png}"
build="${MOYUAN_BUILD_DIR:-$root/build/x64}"
work="$root/build/screenshot"
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Without a UTF-8 locale Wine gives the window no readable title to look for.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
wine=/usr/lib/wine/wine64

if [ -z "${MOYUAN_IN_XVFB:-}" ]; then
  "$root/scripts/setup.sh"
  [ -f "$build/bin/Moyuan.exe" ] || "$root/scripts/build.sh" x64
  mkdir -p "$work"
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env MOYUAN_IN_XVFB=1 "$0" ${tray:+--tray} "$out"
fi

cleanup() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
# The prefix, with the fonts a person sees the window with.
"$root/scripts/wine-prefix.sh"

# There is no window manager on the virtual display: let Wine draw the title bar.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1

# A copy of the program with sample snippets beside it. The settings file is
# UTF-16 with a byte order mark, as the program keeps it.
app="$work/app"
rm -rf "$app"
mkdir -p "$app"
cp "$build/bin/Moyuan.exe" "$app/Moyuan.exe"
printf '%s\r\n' '[参数]' 'F1=您好，我马上回复。' 'F2=Best regards,' 'F3=祝您工作顺利！' \
  'F4=' 'F5=' 'F6=www.example.com' 'F7=' 'F8=' 'F9=' 'F10=' \
  'CF1=1' 'CF2=1' 'CF3=1' 'CF4=0' 'CF5=0' 'CF6=1' 'CF7=0' 'CF8=0' 'CF9=0' 'CF10=0' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$app/Moyuan.ini"

"$wine" "$app/Moyuan.exe" ${tray:+/live} </dev/null >/dev/null 2>&1 &
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^墨鸢贴$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "screenshot: the main window did not appear" >&2
  exit 1
fi
if [ -n "$tray" ]; then
  icon=""
  for _ in $(seq 100); do
    icon=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n 1 || true)
    [ -n "$icon" ] && break
    sleep 0.2
  done
  if [ -z "$icon" ]; then
    echo "screenshot: the tray did not appear" >&2
    exit 1
  fi
  # Lower down, so that the menu opens above the icon, as from Windows' taskbar.
  xdotool windowmove "$icon" 0 120
  sleep 1
  # The first icon's top edge, below the tray window's title bar: the menu opens
  # above the point clicked, so the icon stays in sight.
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + 13)) $((Y + 23))
  sleep 0.5
  xdotool click 3
  menu=""
  for _ in $(seq 50); do
    menu=$(xdotool search --onlyvisible --classname '^#32768$' 2>/dev/null | head -n 1 || true)
    [ -n "$menu" ] && break
    sleep 0.2
  done
  sleep 0.5
  mkdir -p "$(dirname "$out")"
  import -window root -crop 180x110+0+65 "png:$out"
  echo "screenshot: $out ($(identify -format '%wx%h' "$out"))"
  exit 0
fi
# Give the window its focus and let it paint before the capture.
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 1
mkdir -p "$(dirname "$out")"
import -window "$window" "png:$out"
echo "screenshot: $out ($(identify -format '%wx%h' "$out"))"
