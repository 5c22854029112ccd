#!/usr/bin/env bash
# A virtual X display (Xvfb) kept in a folder:
#   xvfb.sh start DIR [WIDTHxHEIGHTxDEPTH]
#       starts an Xvfb and prints its display name (:N). The server picks a free
#       display number itself (-displayfd), so any number of starts at once each get
#       one of their own. It runs outside the caller's process tree, so a caller
#       killed outright (as ctest's timeout kills a test) leaves it to whoever runs
#       `stop`, and it takes connections only from clients that have the cookie in
#       DIR/Xauthority (export XAUTHORITY=DIR/Xauthority). DIR must exist.
#   xvfb.sh stop DIR
#       ends that Xvfb, if it still runs, and waits until it has gone.
set -euo pipefail
action=$1
dir=$2
xvfb=${MOYUAN_XVFB:-Xvfb}

case "$action" in
  start)
    screen=${3:-1280x1024x24}
    cookie=$(mcookie)
    : >"$dir/Xauthority"
    # The server reads every cookie in its file whatever display it names; the
    # clients look for one under their display's name, added once it is known.
    xauth -q -f "$dir/Xauthority" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    rm -f "$dir/xvfb.fifo"
    mkfifo "$dir/xvfb.fifo"
    (
      cd /
      exec "$xvfb" -displayfd 3 -auth "$dir/Xauthority" -screen 0 "$screen" -nolisten tcp \
        3>"$dir/xvfb.fifo" </dev/null >"$dir/xvfb.log" 2>&1 &
      echo $! >"$dir/xvfb.pid"
    )
    number=""
    # Xvfb writes the number once it takes connections; it closes the pipe unwritten
    # when it fails to start.
    read -r -t 30 number <"$dir/xvfb.fifo" || true
    rm -f "$dir/xvfb.fifo"
    if [ -z "$number" ]; then
      echo "xvfb.sh: Xvfb did not start:" >&2
      cat "$dir/xvfb.log" >&2
      "$0" stop "$dir"
      exit 1
    fi
    xauth -q -f "$dir/Xauthority" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
    echo ":$number"
    ;;
  stop)
    [ -f "$dir/xvfb.pid" ] || exit 0
    pid=$(cat "$dir/xvfb.pid")
    # Only the Xvfb this folder started: a number left by one long gone may name
    # another process by now.
    ours() { [ -n "$pid" ] && grep -qs "$dir/Xauthority" "/proc/$pid/cmdline"; }
    if ours; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do
        ours || break
        sleep 0.05
      done
      if ours; then kill -9 "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$dir/xvfb.pid"
    ;;
  *)
    echo "usage: $0 start DIR [SCREEN] | stop DIR" >&2
    exit 2
    ;;
esac
