#!/usr/bin/env bash
# Starts or stops a real clipboard manager, CopyQ, on the tests' X display, with a
# home folder of its own under the build folder. Wine's bridge to the X clipboard
# hands it every text put on the Windows clipboard, as a clipboard manager on the
# desktop reads every change.
#   clipboard-manager.sh start DIR [WINE_RUN CLIPBOARD_READER]
#       returns once CopyQ is monitoring the clipboard and has recorded a text a
#       Windows program copied (ClipboardReader.exe --put, run with the build's
#       wine-run.sh): without that proof the runs "with CopyQ" would be plain runs.
#       WINE_RUN and CLIPBOARD_READER default to MOYUAN_WINE_RUN and
#       MOYUAN_CLIPBOARD_READER, as the test launcher (the build's wine-test.sh)
#       starts it as a companion of a test, on the test's own display
#   clipboard-manager.sh stop DIR [TEXT...]
#       says how many texts CopyQ recorded and, for each TEXT, whether an item of
#       its history contains it (without TEXTs: the start of each of the last 20
#       items); then stops it
set -euo pipefail
action=$1
dir=$2
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
export QT_QPA_PLATFORM=xcb

# The items of CopyQ's history, newest first, separated by NUL characters.
history() {
  timeout 10 copyq eval -- \
    'for (var i = 0; i < size(); ++i) { print(str(read(i))); print("\0"); }' 2>/dev/null
}

case "$action" in
  start)
    wine_run=${3:-${MOYUAN_WINE_RUN:?}}
    reader=${4:-${MOYUAN_CLIPBOARD_READER:?}}
    if [ -z "${DISPLAY:-}" ]; then
      echo "no X display: run the tests through scripts/with-display.sh" >&2
      exit 1
    fi
    rm -rf "$dir"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    setsid copyq >"$dir/copyq.log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    monitoring=false
    for _ in $(seq 1 300); do
      if [ "$(copyq monitoring 2>/dev/null)" = true ]; then
        monitoring=true
        break
      fi
      sleep 0.1
    done
    if [ "$monitoring" != true ]; then
      echo "CopyQ did not start within 30 s:" >&2
      cat "$dir/copyq.log" >&2
      exit 1
    fi
    echo "CopyQ is monitoring the clipboard of display $DISPLAY"
    # Now and then CopyQ misses a change (measured: 1 in 12 texts put by a Windows
    # program 2 s apart): a text gets three tries to show up.
    for try in 1 2 3; do
      probe="moyuan-fixture-$$-$try"
      if ! "$wine_run" "$reader" --put "$probe" </dev/null >/dev/null 2>&1; then
        echo "ClipboardReader.exe --put $probe failed" >&2
        exit 1
      fi
      for _ in $(seq 1 50); do
        if [ "$(timeout 10 copyq read 0 2>/dev/null)" = "$probe" ]; then
          echo "CopyQ recorded the text a Windows program copied (try $try)"
          exit 0
        fi
        sleep 0.1
      done
    done
    echo "CopyQ never recorded a text a Windows program copied: it is not watching" >&2
    echo "its history holds $(timeout 10 copyq count 2>/dev/null || echo '?') texts; its log:" >&2
    cat "$dir/copyq.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/pid" ] || exit 0
    shift 2
    count=$(timeout 10 copyq count 2>/dev/null || echo "?")
    echo "CopyQ recorded $count clipboard texts"
    items="$dir/history"
    history >"$items" || true
    for text in "$@"; do
      if grep -zqF -- "$text" "$items"; then
        echo "in its history: $text"
      else
        echo "not in its history: $text"
      fi
    done
    if [ $# -eq 0 ]; then
      tr '\n\0' ' \n' <"$items" | head -n 20 | cut -c 1-60 | sed 's/^/in its history: /'
    fi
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
    echo "usage: $0 start DIR WINE_RUN CLIPBOARD_READER | stop DIR [TEXT...]" >&2
    exit 2
    ;;
esac
