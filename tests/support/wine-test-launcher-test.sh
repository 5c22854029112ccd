#!/usr/bin/env bash
# The test launcher (the build's wine-test.sh) against stand-ins for wine-run.sh,
# for the wineserver and for the tests' Wine prefix; the X displays are real Xvfbs.
#
# First a table of what Wine's loader and a test program may do, start by start:
#   silent1  the loader ends the process with 1 before the program runs
#   silent0  the same with exit code 0
#   pass     the program's tests pass          fail   they fail (exit 1)
#   start1   the program starts, then ends with 1 before its tests are done
#   pass127  the tests pass, then the Unix loader ends the process with 127
#   fail127  the tests fail, then 127          start127  started, then 127
#   stall    the start hangs before the program runs (the launcher waits 1 s here)
# Then the surroundings each run gets: a display, a prefix (registry files copied,
# the rest linked) and a wineserver of its own, companions started before the
# program and stopped after it; two runs at once share none of it; and nothing is
# left behind, also when the launcher is killed outright as ctest's timeout kills
# it, or ended by a signal.
# Usage: wine-test-launcher-test.sh LAUNCHER
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
template="$work/template"
mkdir -p "$template/dosdevices" "$template/drive_c/windows/system32"
ln -s / "$template/dosdevices/z:"
for file in system.reg user.reg userdef.reg drive_c/windows/win.ini drive_c/windows/system32/kernel32.dll; do
  echo "$file" >"$template/$file"
done
export MOYUAN_TEST_TEMPLATE="$template" MOYUAN_TEST_RUNS="$work/runs" MOYUAN_TEST_KEEPER=""
export MOYUAN_WINE_RUN="$work/run.sh" MOYUAN_WINESERVER="$work/wineserver" MOYUAN_WINE_FAULTS_LOG="$work/faults.log"
export STANDIN_COUNT="$work/count" STANDIN_SERVER_LOG="$work/server.log" MOYUAN_TEST_START_BOUND=1

# The wineserver: says what it was asked, for which prefix.
cat >"$work/wineserver" <<'STANDIN'
#!/bin/sh
echo "$* $WINEPREFIX" >>"$STANDIN_SERVER_LOG"
STANDIN
# The test program under Wine's loader. Every start says what it saw in the file
# STANDIN_SEEN names (if any): display, prefix, test folder, the launcher's watcher,
# its own process, and whether the prefix's files are the template's own.
cat >"$work/run.sh" <<'STANDIN'
#!/bin/bash
n=$(($(cat "$STANDIN_COUNT") + 1))
echo "$n" >"$STANDIN_COUNT"
outcome=$(echo "$STANDIN_OUTCOMES" | cut -d' ' -f"$n")
progress=$(printf '%s' "${MOYUAN_TEST_PROGRESS#Z:}" | tr '\\' /)
if [ -n "${STANDIN_SEEN:-}" ]; then
  same() { [ "$(stat -c %i "$MOYUAN_TEST_TEMPLATE/$1")" = "$(stat -c %i "$WINEPREFIX/$1")" ] && echo linked || echo copied; }
  {
    echo "display=$DISPLAY"
    echo "xvfb=$(cat "$MOYUAN_TEST_DIR/xvfb.pid")"
    echo "prefix=$WINEPREFIX"
    echo "dir=$MOYUAN_TEST_DIR"
    echo "watcher=$(cat "$MOYUAN_TEST_DIR/watcher.pid")"
    echo "program=$$"
    echo "system.reg=$(same system.reg) user.reg=$(same user.reg) win.ini=$(same drive_c/windows/win.ini)" \
      "kernel32.dll=$(same drive_c/windows/system32/kernel32.dll)"
    # xdotool, not xdpyinfo: the set-up installs it, and a minimal Debian has no x11-utils.
    xdotool getdisplaygeometry >/dev/null 2>&1 && echo "display answers" || echo "display does not answer"
  } >"$STANDIN_SEEN.tmp"
  mv "$STANDIN_SEEN.tmp" "$STANDIN_SEEN"
fi
case $outcome in
  silent1) exit 1 ;;
  silent0) exit 0 ;;
  pass) printf 'started passed' >"$progress"; exit 0 ;;
  fail) printf 'started failed' >"$progress"; exit 1 ;;
  start1) printf 'started' >"$progress"; exit 1 ;;
  pass127) printf 'started passed' >"$progress"; exit 127 ;;
  fail127) printf 'started failed' >"$progress"; exit 127 ;;
  start127) printf 'started' >"$progress"; exit 127 ;;
  # Waits until the file STANDIN_PEER names is there (another run at the same time).
  peer) printf 'started' >"$progress"
    for _ in $(seq 1 200); do [ -e "$STANDIN_PEER" ] && break; sleep 0.05; done
    [ -e "$STANDIN_PEER" ] || exit 1
    printf ' passed' >>"$progress"; exit 0 ;;
  hang) printf 'started' >"$progress"; while :; do sleep 1; done ;;
  stall) while :; do sleep 1; done ;;
esac
echo "stand-in: no outcome for start $n" >&2
exit 99
STANDIN
# A companion: says when it starts and stops, in which folder, with which display.
cat >"$work/companion.sh" <<'STANDIN'
#!/bin/sh
echo "$1 ${2#"$MOYUAN_TEST_DIR"/} starts=$(cat "$STANDIN_COUNT") display=${DISPLAY:+set}" >>"$STANDIN_COMPANION_LOG"
[ "$1" != start ] || [ -z "${STANDIN_COMPANION_FAILS:-}" ]
STANDIN
chmod +x "$work/wineserver" "$work/run.sh" "$work/companion.sh"
cp "$work/companion.sh" "$work/second.sh"

failures=0
fail() {
  echo "FAILED [$1]: $2"
  [ ! -s "$work/stderr" ] || sed 's/^/  stderr: /' "$work/stderr"
  failures=$((failures + 1))
}
value() { sed -n "s/^$1=//p" "$2" | head -n 1; }
# A process that has ended, or a zombie not yet reaped by its parent (init here).
gone() { case $(ps -o stat= -p "$1") in "" | Z*) true ;; *) false ;; esac; }
# Waits up to 10 s for the condition (a command) to hold.
within() {
  for _ in $(seq 1 200); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}
no_runs_left() { [ -z "$(ls -A "$work/runs" 2>/dev/null)" ]; }
# What a run must leave: no folder, its display ended, its wineserver told to end,
# its watcher gone. $1 names the case, $2 the file its program wrote what it saw in.
check_left_nothing() {
  local display xvfb prefix watcher
  display=$(value display "$2")
  xvfb=$(value xvfb "$2")
  prefix=$(value prefix "$2")
  watcher=$(value watcher "$2")
  within no_runs_left || fail "$1" "left behind: $(ls -A "$work/runs")"
  within gone "$xvfb" || fail "$1" "its display $display (Xvfb, process $xvfb) still runs"
  grep -qx -- "-k $prefix" "$work/server.log" || fail "$1" "its wineserver was not told to end"
  within gone "$watcher" || fail "$1" "its watcher (process $watcher) still runs"
}
reset() {
  echo 0 >"$work/count"
  rm -f "$work/faults.log" "$work/seen"* "$work/companions.log" "$work/peer"
  : >"$work/server.log"
}

# outcomes of the starts | exit code the launcher must give | starts it must make
while IFS='|' read -r outcomes rc starts; do
  reset
  STANDIN_OUTCOMES="$outcomes" STANDIN_SEEN="$work/seen" "$launcher" test.exe 2>"$work/stderr"
  got=$?
  made=$(cat "$work/count")
  said=$(grep -c . "$work/faults.log" 2>/dev/null || echo 0)
  # Every start again, a third start that never ran and every 127 let through
  # are said in the log.
  expected_said=$((starts - 1))
  case $outcomes in pass127) expected_said=1 ;; *silent? | *stall) [ "$starts" != 3 ] || expected_said=3 ;; esac
  # After a start that hung, the wineserver is ended and started afresh.
  servers=$(grep -c '^-p ' "$work/server.log")
  stalls=$(echo "$outcomes" | tr ' ' '\n' | grep -c stall)
  if [ "$got" != "$rc" ] || [ "$made" != "$starts" ] || [ "$said" != "$expected_said" ]; then
    fail "$outcomes" "exit $got (want $rc), $made starts (want $starts), $said lines logged (want $expected_said)"
  elif [ "$servers" != $((1 + stalls)) ]; then
    fail "$outcomes" "$servers wineservers started (want $((1 + stalls)))"
  else
    echo "ok [$outcomes]: exit $got after $made starts"
  fi
  check_left_nothing "$outcomes" "$work/seen"
done <<'CASES'
pass|0|1
fail|1|1
silent1 pass|0|2
silent1 silent1 pass|0|3
silent1 silent1 silent1|1|3
silent0 pass|0|2
silent0 fail|1|2
silent0 silent1 silent0|1|3
start1|1|1
silent1 fail|1|2
pass127|0|1
fail127|127|1
start127|127|1
stall pass|0|2
silent1 stall fail|1|3
stall stall stall|1|3
CASES

# A run's own surroundings: a display that answers, a prefix and a folder under
# the runs' folder, with a wineserver of that prefix up before the program starts;
# the registry and .ini files copied, the rest linked to the template.
reset
STANDIN_OUTCOMES=pass STANDIN_SEEN="$work/seen" "$launcher" test.exe 2>"$work/stderr"
prefix=$(value prefix "$work/seen")
dir=$(value dir "$work/seen")
if [ "$prefix" != "$dir/prefix" ] || [ "${dir%/run.*}" != "$work/runs" ]; then
  fail surroundings "prefix $prefix in folder $dir (want a folder under $work/runs)"
elif ! grep -qx "display answers" "$work/seen"; then
  fail surroundings "the display $(value display "$work/seen") does not answer"
elif ! grep -qx "system.reg=copied user.reg=copied win.ini=copied kernel32.dll=linked" "$work/seen"; then
  fail surroundings "the prefix's files: $(grep reg= "$work/seen")"
elif [ "$(head -n 1 "$work/server.log")" != "-p $prefix" ]; then
  fail surroundings "the wineserver was asked: $(tr '\n' ';' <"$work/server.log")"
else
  echo "ok [surroundings]: display, prefix and wineserver of its own"
fi

# Two runs at once, each waiting for the other: two displays, two prefixes.
reset
STANDIN_OUTCOMES=peer STANDIN_SEEN="$work/seen1" STANDIN_PEER="$work/seen2" STANDIN_COUNT="$work/count1" \
  "$launcher" test.exe 2>"$work/stderr" &
first=$!
echo 0 >"$work/count1"
echo 0 >"$work/count2"
STANDIN_OUTCOMES=peer STANDIN_SEEN="$work/seen2" STANDIN_PEER="$work/seen1" STANDIN_COUNT="$work/count2" \
  "$launcher" test.exe 2>>"$work/stderr"
second=$?
wait "$first"
first=$?
if [ "$first" != 0 ] || [ "$second" != 0 ]; then
  fail "side by side" "exit $first and $second (want 0 and 0: each waited for the other)"
elif [ "$(value display "$work/seen1")" = "$(value display "$work/seen2")" ] ||
  [ "$(value prefix "$work/seen1")" = "$(value prefix "$work/seen2")" ]; then
  fail "side by side" "they shared $(value display "$work/seen1") or $(value prefix "$work/seen1")"
else
  echo "ok [side by side]: displays $(value display "$work/seen1") and $(value display "$work/seen2")"
fi
check_left_nothing "side by side" "$work/seen1"
check_left_nothing "side by side" "$work/seen2"

# Companions start in the test's folder on its display before the program, and
# stop after it; one that fails to start fails the test, which then never starts.
export STANDIN_COMPANION_LOG="$work/companions.log"
reset
MOYUAN_TEST_COMPANION="$work/companion.sh:$work/second.sh" STANDIN_OUTCOMES=pass STANDIN_SEEN="$work/seen" \
  "$launcher" test.exe 2>"$work/stderr"
got=$?
expected="start companion starts=0 display=set
start second starts=0 display=set
stop companion starts=1 display=set
stop second starts=1 display=set"
if [ "$got" != 0 ] || [ "$(cat "$work/companions.log")" != "$expected" ]; then
  fail companions "exit $got; the companions said: $(tr '\n' ';' <"$work/companions.log")"
else
  echo "ok [companions]: started before the program and stopped after it"
fi
reset
MOYUAN_TEST_COMPANION="$work/companion.sh" STANDIN_COMPANION_FAILS=1 STANDIN_OUTCOMES=pass \
  "$launcher" test.exe 2>"$work/stderr"
got=$?
if [ "$got" = 0 ] || [ "$(cat "$work/count")" != 0 ] ||
  [ "$(tr '\n' ';' <"$work/companions.log")" != "start companion starts=0 display=set;stop companion starts=0 display=set;" ]; then
  fail "companion fails" "exit $got, $(cat "$work/count") starts; the companion said: $(tr '\n' ';' <"$work/companions.log")"
else
  echo "ok [companion fails]: exit $got, the program never started"
fi
within no_runs_left || fail "companion fails" "left behind: $(ls -A "$work/runs")"
unset STANDIN_COMPANION_LOG

# A run whose program hangs, ended from outside: as ctest's timeout ends a test
# (SIGKILL to the launcher and its program; the watcher then ends the rest), and by
# a signal to the launcher alone (a person's Ctrl+C, a TERM), which ends it at once.
# name | signal | exit code
while IFS='|' read -r name signal want; do
  reset
  STANDIN_OUTCOMES=hang STANDIN_SEEN="$work/seen" "$launcher" test.exe 2>"$work/stderr" &
  ended=$!
  if ! within test -e "$work/seen"; then
    fail "$name" "the program never started"
    kill -9 "$ended"
    wait "$ended" 2>/dev/null
    continue
  fi
  program=$(value program "$work/seen")
  if [ "$signal" = KILL ]; then kill -9 "$ended" "$program"; else kill "-$signal" "$ended"; fi
  # Reaped at once, as ctest reaps it: a process not yet reaped still counts as there.
  wait "$ended" 2>/dev/null
  got=$?
  # The stand-in program is no Wine process, so no wineserver -k ends it.
  kill -9 "$program" 2>/dev/null
  before=$failures
  [ "$got" = "$want" ] || fail "$name" "exit $got (want $want)"
  check_left_nothing "$name" "$work/seen"
  [ "$failures" != "$before" ] || echo "ok [$name]: exit $got, nothing left"
done <<'CASES'
killed|KILL|137
signal|TERM|143
CASES

[ "$failures" -eq 0 ]
