#!/usr/bin/env bash
# Starts or stops a real clipboard manager, CopyQ, on the tests' X display, with a
# home folder of its own under the build folder. Wine's bridge to the X clipboard
# hands it every text put on the Windows clipboard, as a clipboard manager on the
# desktop reads every change.
#   clipboard-manager.sh start DIR   returns once CopyQ is monitoring the clipboard
#   clipboard-manager.sh stop DIR    stops it and says how many texts it recorded
set -euo pipefail
action=$1
dir=$2
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
export QT_QPA_PLATFORM=xcb
case "$action" in
  start)
    if [ -z "${DISPLAY:-}" ]; then
      echo "no X display: run the tests through scripts/with-display.sh" >&2
      exit 1
    fi
    rm -rf "$dir"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    setsid copyq >"$dir/copyq.log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    for _ in $(seq 1 300); do
      if [ "$(copyq monitoring 2>/dev/null)" = true ]; then
        echo "CopyQ is monitoring the clipboard of display $DISPLAY"
        exit 0
      fi
      sleep 0.1
    done
    echo "CopyQ did not start within 30 s:" >&2
    cat "$dir/copyq.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/pid" ] || exit 0
    count=$(timeout 10 copyq count 2>/dev/null || echo "?")
    echo "CopyQ recorded $count clipboard texts"
    timeout 10 copyq exit >/dev/null 2>&1 || true
    pid=$(cat "$dir/pid")
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
