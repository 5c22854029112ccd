#!/usr/bin/env bash
# Measures Moyuan.exe against its references, the floor (bench/Floor.cpp: the same
# window in plain Win32) and the bare window (bench/Baseline.cpp), with and without
# a low-level keyboard hook (--hook), and prints one table; its last line is
# "ratios: start=R memory=R paste=R", the paste against the hooked bare window. A
# second, shorter table follows (the figures of keys in quick succession and of
# the target kinds with CopyQ running), and the ratios line once more, last.
# Builds both presets in build folders of its own (build/bench, build/bench-i686),
# then runs the benchmark under Xvfb and Wine. Arguments go to the benchmark:
# --starts N (cold starts per program, default 20), --pastes N (default 1000),
# --sequences N (runs of the quick-succession figure per target, default 5),
# --forms N (forms filled by keys and Tab, default 10), --presses N (single
# presses per target kind whose read is made elsewhere or later, default 10).
# The form, sequence and target-kind figures are then taken again with CopyQ
# watching the clipboard.
#
#   scripts/bench.sh save [--sizes N,N,...] [--saves N] [--starts N]
# measures the save's file work and the start at four sizes of snippet instead,
# each against its floor (bench/SaveBenchmark.cpp), with the 64-bit build alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
scripts/setup.sh
x64="$root/build/bench"
i686="$root/build/bench-i686"
cmake --preset x64 -B "$x64" >/dev/null
if [ "${1:-}" = save ]; then
  shift
  cmake --build "$x64" -j"$(nproc)" --target SaveBenchmark >/dev/null
  MOYUAN_BUILD_DIR="$x64" exec scripts/with-display.sh /usr/lib/wine/wine64 "$x64/bin/SaveBenchmark.exe" "$@"
fi
cmake --build "$x64" -j"$(nproc)" --target Benchmark >/dev/null
# The 32-bit build is only measured (sizes and imports): where it runs under
# emulation its timings would say nothing about the program.
cmake --preset i686 -B "$i686" -DBUILD_TESTING=ON >/dev/null
cmake --build "$i686" -j"$(nproc)" --target Moyuan Floor Baseline >/dev/null
i686_bin="Z:$i686/bin"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
MOYUAN_BUILD_DIR="$x64" scripts/with-display.sh \
  /usr/lib/wine/wine64 "$x64/bin/Benchmark.exe" --i686 "${i686_bin//\//\\}" "$@" | tee "$out"
# The figures of keys in quick succession again, with CopyQ watching the display
# (the tests' fixture starts it and proves it records what a Windows program
# copies); the sequence is compared with the single pastes measured above.
single=$(sed -n 's/^single paste into PasteTarget, ms: \([0-9.]*\).*/\1/p' "$out" | tail -1)
echo
echo "With CopyQ watching the clipboard:"
MOYUAN_BUILD_DIR="$x64" scripts/with-display.sh bash -c '
  set -euo pipefail
  manager="$1/clipboard-manager-bench"
  tests/hotkeys/clipboard-manager.sh start "$manager" "$1/wine-run.sh" "$1/bin/ClipboardReader.exe" >&2
  trap "tests/hotkeys/clipboard-manager.sh stop \"$manager\" >&2" EXIT
  shift
  /usr/lib/wine/wine64 "$@"
' bench "$x64" "$x64/bin/Benchmark.exe" --clipboard-manager CopyQ --single-ms "${single:--1}" "$@"
echo
grep '^ratios:' "$out" | tail -1
