#!/bin/sh
# The test launcher (the build's wine-test.sh) against a stand-in for wine-run.sh
# that plays out, start by start, what Wine's loader and a test program may do:
#   silent1  the loader ends the process with 1 before the program runs
#   silent0  the same with exit code 0
#   pass     the program's tests pass          fail   they fail (exit 1)
#   start1   the program starts, then ends with 1 before its tests are done
#   pass127  the tests pass, then the Unix loader ends the process with 127
#   fail127  the tests fail, then 127          start127  started, then 127
# Usage: wine-test-launcher-test.sh LAUNCHER
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prefix/dosdevices"
ln -s / "$work/prefix/dosdevices/z:"
cat >"$work/run.sh" <<'STANDIN'
#!/bin/sh
n=$(($(cat "$STANDIN_COUNT") + 1))
echo "$n" >"$STANDIN_COUNT"
outcome=$(echo "$STANDIN_OUTCOMES" | cut -d' ' -f"$n")
progress=$(printf '%s' "${MOYUAN_TEST_PROGRESS#Z:}" | tr '\\' /)
case $outcome in
  silent1) exit 1 ;;
  silent0) exit 0 ;;
  pass) printf 'started passed' >"$progress"; exit 0 ;;
  fail) printf 'started failed' >"$progress"; exit 1 ;;
  start1) printf 'started' >"$progress"; exit 1 ;;
  pass127) printf 'started passed' >"$progress"; exit 127 ;;
  fail127) printf 'started failed' >"$progress"; exit 127 ;;
  start127) printf 'started' >"$progress"; exit 127 ;;
esac
echo "stand-in: no outcome for start $n" >&2
exit 99
STANDIN
chmod +x "$work/run.sh"

failures=0
# outcomes of the starts | exit code the launcher must give | starts it must make
while IFS='|' read -r outcomes rc starts; do
  echo 0 >"$work/count"
  rm -f "$work/faults.log"
  WINEPREFIX="$work/prefix" MOYUAN_WINE_RUN="$work/run.sh" MOYUAN_WINE_FAULTS_LOG="$work/faults.log" \
    STANDIN_COUNT="$work/count" STANDIN_OUTCOMES="$outcomes" "$launcher" test.exe 2>"$work/stderr"
  got=$?
  made=$(cat "$work/count")
  said=$(grep -c . "$work/faults.log" 2>/dev/null || echo 0)
  # Every start again, a third start that never ran and every 127 let through
  # are said in the log.
  expected_said=$((starts - 1))
  case $outcomes in pass127) expected_said=1 ;; *silent?) expected_said=3 ;; esac
  if [ "$got" != "$rc" ] || [ "$made" != "$starts" ] || [ "$said" != "$expected_said" ]; then
    echo "FAILED [$outcomes]: exit $got (want $rc), $made starts (want $starts), $said lines logged (want $expected_said)"
    sed 's/^/  stderr: /' "$work/stderr"
    failures=$((failures + 1))
  else
    echo "ok [$outcomes]: exit $got after $made starts"
  fi
done <<'CASES'
pass|0|1
fail|1|1
silent1 pass|0|2
silent1 silent1 pass|0|3
silent1 silent1 silent1|1|3
silent0 pass|0|2
silent0 silent1 silent0|1|3
silent0 fail|1|2
start1|1|1
silent1 fail|1|2
pass127|0|1
fail127|127|1
start127|127|1
CASES
[ "$failures" -eq 0 ]
