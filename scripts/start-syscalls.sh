#!/usr/bin/env bash
# Counts the system calls Moyuan.exe and the benchmark's floor (bench/Floor.cpp)
# make from their start until their window is shown and idle, under strace. Unlike
# the time of a start, the count hardly depends on how busy the machine is, so it
# shows where one program does more work than the other even on a loaded machine.
# Each program starts in turns beside the benchmark's settings file (ten slots of
# 2,000 Chinese characters, or as many as the second argument says), after one
# start that is not counted.
#   scripts/start-syscalls.sh [rounds] [characters]   (default 3, 2000)
# Uses the benchmark's x64 build (MOYUAN_BUILD_DIR, default build/bench) and a Wine
# prefix of its own, set up as every other by scripts/wine-prefix.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MOYUAN_BUILD_DIR:-$root/build/bench}"
work="$build/start-syscalls"
rounds="${1:-3}"
characters="${2:-2000}"

if [ -z "${MOYUAN_IN_XVFB:-}" ]; then
  "$root/scripts/setup.sh"
  command -v strace >/dev/null || { echo "start-syscalls: needs strace (apt-get install strace)" >&2; exit 1; }
  cmake --preset x64 -B "$build" >/dev/null
  cmake --build "$build" -j2 --target Moyuan Floor KeepDesktop >/dev/null
  mkdir -p "$work"
  export WINEPREFIX="$work/wineprefix" MOYUAN_BUILD_DIR="$build"
  exec "$root/scripts/with-display.sh" "$0" "$@"
fi

# The benchmark's settings file (bench/Snippet.h): slot k's character i is the
# alphabet's character (i + 7k) modulo its length; only slot 3 is ticked.
export LC_ALL=C.UTF-8
alphabet='墨鸢贴把十段常用文字放在功能键上按一下就粘贴到正在输入的程序里'
lines=('[参数]')
for slot in $(seq 10); do
  text=""
  for i in $(seq 0 $((characters - 1))); do
    text+=${alphabet:$(((i + slot * 7) % ${#alphabet})):1}
  done
  lines+=("F$slot=$text")
done
for slot in $(seq 10); do
  lines+=("CF$slot=$([ "$slot" = 3 ] && echo 1 || echo 0)")
done
for name in Moyuan Floor; do
  mkdir -p "$work/$name"
  cp "$build/bin/$name.exe" "$work/$name/$name.exe"
  printf '%s\r\n' "${lines[@]}" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/$name/$name.ini"
done

# Processor time so far of every thread of process $1, in nanoseconds.
cpu_ns() {
  local total=0 ns
  for stat in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$stat" 2>/dev/null && total=$((total + ns))
  done
  echo "$total"
}

# Starts program $1 under strace, waits until its window is shown and it has used
# no processor time for half a second, ends it and prints its number of calls.
count() {
  local exe="$work/$1/$1.exe" log="$work/$1.strace" tracer program="" last=-1 now
  strace -f -c -o "$log" /usr/lib/wine/wine64 "$exe" </dev/null >/dev/null 2>&1 &
  tracer=$!
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^墨鸢贴$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  program=$(pgrep -P "$tracer" | head -n 1)
  for _ in $(seq 60); do
    now=$(cpu_ns "$program")
    [ "$now" = "$last" ] && break
    last=$now
    sleep 0.5
  done
  kill "$program"
  wait "$tracer" 2>/dev/null || true
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^墨鸢贴$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  awk '$NF == "total" { print $4 }' "$log"
}

count Floor >/dev/null
declare -A counts
for _ in $(seq "$rounds"); do
  for name in Moyuan Floor; do
    counts[$name]+="$(count "$name") "
  done
done
for name in Moyuan Floor; do
  # shellcheck disable=SC2086
  median=$(printf '%s\n' ${counts[$name]} | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$name: system calls until shown and idle, median $median of: ${counts[$name]}"
done
