#!/usr/bin/env bash
# Checks that the benchmark's floor (bench/Floor.cpp) draws the same window as
# Moyuan.exe: starts each in turn on a virtual display, with the same settings file
# beside it, captures its window (title bar included) and compares the pictures
# pixel by pixel, at 96 and at 144 dpi. Prints the number of differing pixels
# for each dpi and exits non-zero when any differ. The pictures are left in
# build/bench/floor-compare/.
# Uses the benchmark's x64 build (MOYUAN_BUILD_DIR, default build/bench) and a Wine
# prefix of its own, set up as every other by scripts/wine-prefix.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MOYUAN_BUILD_DIR:-$root/build/bench}"
work="$build/floor-compare"
wine=/usr/lib/wine/wine64

if [ -z "${MOYUAN_IN_XVFB:-}" ]; then
  "$root/scripts/setup.sh"
  cmake --preset x64 -B "$build" >/dev/null
  cmake --build "$build" -j2 --target Moyuan Floor KeepDesktop >/dev/null
  mkdir -p "$work"
  export WINEPREFIX="$work/wineprefix" MOYUAN_BUILD_DIR="$build"
  exec "$root/scripts/with-display.sh" "$0" "$@"
fi

# There is no window manager on the virtual display: let Wine draw the title bar,
# so that the caption, the icon and the frame are compared too.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1

# Both programs beside the same settings file: UTF-16 with a byte order mark.
for name in Moyuan Floor; do
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  cp "$build/bin/$name.exe" "$work/$name/$name.exe"
  printf '%s\r\n' '[参数]' 'F1=您好，我马上回复。' 'F2=Best regards,' 'F3=祝您工作顺利！' \
    'F4=' 'F5=' 'F6=www.example.com' 'F7=' 'F8=' 'F9=' 'F10=一段比文本框宽得多的文字，看它从哪里开始显示' \
    'CF1=1' 'CF2=1' 'CF3=1' 'CF4=0' 'CF5=0' 'CF6=1' 'CF7=0' 'CF8=0' 'CF9=0' 'CF10=1' |
    iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/$name/$name.ini"
done

# Starts program $1, captures its window into $2 once two captures in a row agree
# (the window has finished drawing), and ends the program.
capture() {
  local exe="$work/$1/$1.exe" out=$2 window="" pid
  "$wine" "$exe" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^墨鸢贴$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "floor-compare: the window of $1 did not appear" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  import -window "$window" "png:$out"
  for _ in $(seq 50); do
    sleep 0.1
    import -window "$window" "png:$out.next"
    if [ "$(compare -metric AE "$out" "$out.next" null: 2>&1 || true)" = 0 ]; then
      break
    fi
    mv "$out.next" "$out"
  done
  rm -f "$out.next"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Gone from the display before the next one starts.
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^墨鸢贴$' >/dev/null 2>&1 || break
    sleep 0.1
  done
}

status=0
for dpi in 96 144; do
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  capture Moyuan "$work/moyuan-$dpi.png"
  capture Floor "$work/floor-$dpi.png"
  differing=$(compare -metric AE "$work/moyuan-$dpi.png" "$work/floor-$dpi.png" "$work/difference-$dpi.png" 2>&1 ||
    true)
  echo "$dpi dpi: $(identify -format '%wx%h' "$work/moyuan-$dpi.png") against" \
    "$(identify -format '%wx%h' "$work/floor-$dpi.png"), $differing pixels differ"
  [ "$differing" = 0 ] || status=1
done
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
exit "$status"
