#!/usr/bin/env bash
# Checks that the README's two commands work on a fresh, minimal Debian 12 from a
# source archive. Builds a minimal Debian 12 root (debootstrap, variant minbase, as
# a container image is) in build/fresh-debian/root, copies the source into it as a
# source archive gives it (no .git), and runs there, as root:
#   scripts/run.sh   must bring the main window up on a virtual display (it is
#                    looked for, then the program is ended);
#   scripts/test.sh  must pass.
# Takes minutes and downloads a base system and the packages the project installs.
# Needs root (runs itself through sudo otherwise) and Debian's mirror; installs
# debootstrap when it is missing. Unmounts and ends everything it started, also on
# failure. Logs are left in build/fresh-debian/.
#
# Usage: scripts/check-fresh-debian.sh [--fresh] [--keep] [--rev REV]
#   --fresh    build the base system anew and download every package again,
#              instead of using the base system and packages kept from a run before
#   --keep     leave the root in place afterwards (to look around with chroot)
#   --rev REV  check commit REV (git archive) instead of the files in this folder
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd -P)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$src/scripts/check-fresh-debian.sh" "$@"
fi

fresh="" keep="" rev=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=1 ;;
    --keep) keep=1 ;;
    --rev) rev="${2:?--rev needs a commit}"; shift ;;
    *) echo "usage: $0 [--fresh] [--keep] [--rev REV]" >&2; exit 2 ;;
  esac
  shift
done

suite=bookworm
mirror="${MOYUAN_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
work="$src/build/fresh-debian"
root="$work/root"
base="$work/$suite-minbase.tar"
archives="$work/apt-archives"
app=/root/moyuan # where the source lies inside the root
mkdir -p "$work"

log() { printf '[check-fresh-debian %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# Processes whose root directory is the new root (or lies inside it).
root_pids() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    case "$r" in "$root" | "$root"/*) echo "${p#/proc/}" ;; esac
  done
}

# Mount points inside the new root, deepest first.
root_mounts() {
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo |
    sed 's/\\040/ /g' | sort -r
}

end_processes() {
  local pids
  pids=$(root_pids)
  [ -n "$pids" ] || return 0
  log "ending the processes left in the root: $(tr "\n" " " <<<"$pids")"
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  for _ in $(seq 50); do
    pids=$(root_pids)
    [ -n "$pids" ] || return 0
    sleep 0.2
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
  sleep 0.5
}

cleanup() {
  local m
  end_processes
  for _ in 1 2 3; do
    for m in $(root_mounts); do umount "$m" 2>/dev/null || true; done
    [ -n "$(root_mounts)" ] || break
    sleep 1
  done
  for m in $(root_mounts); do
    log "unmounting $m lazily: it is still busy"
    umount -l "$m" || true
  done
}

# What a running Debian has mounted. binfmt_misc too (as systemd mounts it), so
# that foreign programs can be registered from inside the root.
mount_root() {
  mount -t proc proc "$root/proc"
  if grep -qw binfmt_misc /proc/filesystems; then
    mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc" || true
  fi
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  mount -t tmpfs -o mode=755 run "$root/run"
  # Downloaded packages are kept for the next run (apt checks them against the
  # fresh package lists); --fresh downloads them again.
  mkdir -p "$archives" "$root/var/cache/apt/archives"
  mount --bind "$archives" "$root/var/cache/apt/archives"
}

remove_root() {
  if [ -n "$(root_mounts)" ]; then
    log "not removing $root: something is still mounted in it"
    return 1
  fi
  rm -rf --one-file-system "$root"
}

finish() {
  local status=$?
  cleanup
  if [ -z "$keep" ] && [ -d "$root" ]; then remove_root || true; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

# A run that was killed may have left processes and mounts behind.
cleanup
remove_root

if ! command -v debootstrap >/dev/null; then
  log "installing debootstrap"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

start=$SECONDS
if [ -n "$fresh" ] || [ ! -f "$base" ]; then
  log "building a minimal Debian 12 ($suite, minbase) from $mirror"
  rm -f "$base" "$base.part"
  rm -rf "$archives"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log"
    exit 1
  }
  # Kept for the next run: unpacking it takes seconds, building it minutes.
  tar -C "$root" -cpf "$base.part" . && mv "$base.part" "$base"
else
  log "unpacking the minimal Debian 12 built before ($base; --fresh builds it anew)"
  mkdir -p "$root"
  tar -C "$root" -xpf "$base"
fi
log "base system ready in $((SECONDS - start)) s"

# Apt as on a fresh Debian 12 machine: the release, its updates and security.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb ${mirror%/debian}/debian-security $suite-security main
EOF
# How this machine reaches the mirror (a proxy, a mirror's dates), nothing else.
apt-config dump | grep -E '^Acquire::(https?|ftp)::Proxy|^Acquire::Check-(Valid-Until|Date) ' \
  >"$root/etc/apt/apt.conf.d/00reach-mirror" || true
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# Packages start no services in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

# The source as an archive gives it: the files, no history.
mkdir -p "$root$app"
if [ -n "$rev" ]; then
  git archive --format=tar "$rev" | tar -C "$root$app" -xf -
elif git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The files an archive of this tree would hold, as they are now (new ones too).
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    (cd "$src" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$src" --null -T - -cf - | tar -C "$root$app" -xf -
else
  tar -C "$src" --exclude=./.git --exclude=./build --exclude=./dist -cf - . | tar -C "$root$app" -xf -
fi
if [ -e "$root$app/.git" ]; then
  echo "check-fresh-debian: the copy has a .git" >&2
  exit 1
fi

mount_root

# The root shares the machine's abstract socket names, and with them X display
# numbers: claim the numbers the machine's own virtual displays take, so that
# the root's start at :200 (xvfb-run -a skips a number whose lock file exists).
for n in $(seq 99 199); do echo 0 >"$root/tmp/.X$n-lock"; done

# A login shell's environment, as root, with no display.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

failed=()

# The start command: wait for the main window, then end the program.
log "start command: scripts/run.sh (log: $work/run.log)"
start=$SECONDS
in_root bash -c "cd $app && exec scripts/run.sh" </dev/null >"$work/run.log" 2>&1 &
run_pid=$!
window="" display="" xauth=""
deadline=$((SECONDS + ${MOYUAN_CHECK_START_BOUND:-2400}))
while [ -z "$window" ] && kill -0 "$run_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  sleep 2
  # The virtual display the start command made: its number and authority file.
  if [ -z "$display" ]; then
    for p in $(root_pids); do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = Xvfb ] || continue
      mapfile -d '' -t args <"/proc/$p/cmdline" || continue
      for i in "${!args[@]}"; do
        case "${args[$i]}" in
          :[0-9]*) display="${args[$i]}" ;;
          -auth) xauth="${args[$((i + 1))]:-}" ;;
        esac
      done
    done
    [ -n "$display" ] || continue
    log "virtual display $display is up after $((SECONDS - start)) s"
  fi
  # By the title Wine gives the window in UTF-8 (_NET_WM_NAME): its WM_NAME is in
  # the locale's character set, "???" where no locale is set (as in the root).
  # shellcheck disable=SC2016
  window=$(in_root DISPLAY="$display" XAUTHORITY="$xauth" bash -c '
    for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = 墨鸢贴 ] && echo "$w" && break
    done' || true)
done
if [ -n "$window" ]; then
  log "the main window is up after $((SECONDS - start)) s (window $window on $display)"
  in_root DISPLAY="$display" XAUTHORITY="$xauth" import -window "$window" png:/tmp/window.png \
    >/dev/null 2>&1 && cp "$root/tmp/window.png" "$work/window.png" && log "picture: $work/window.png"
  # End the program through its Wine prefix; what is left is ended below.
  prefix=$(for p in $(root_pids); do tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null; done |
    sed -n 's/^WINEPREFIX=//p' | head -n 1)
  in_root WINEPREFIX="${prefix:-/root/.wine-moyuan}" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.2; done
else
  if kill -0 "$run_pid" 2>/dev/null; then
    log "FAILED: no main window after $((SECONDS - start)) s"
  else
    log "FAILED: the start command ended without a main window"
  fi
  tail -n 30 "$work/run.log"
  failed+=("start command")
fi
wait "$run_pid" 2>/dev/null || true
end_processes
run_seconds=$((SECONDS - start))

# The test command.
log "test command: scripts/test.sh (log: $work/test.log)"
start=$SECONDS
if in_root bash -c "cd $app && scripts/test.sh" </dev/null >"$work/test.log" 2>&1; then
  log "the test command passed in $((SECONDS - start)) s: $(grep -E 'tests passed' "$work/test.log" | tail -n 1)"
else
  log "FAILED: the test command, after $((SECONDS - start)) s"
  tail -n 40 "$work/test.log"
  failed+=("test command")
fi
test_seconds=$((SECONDS - start))

log "start command $run_seconds s, test command $test_seconds s"
if [ ${#failed[@]} -gt 0 ]; then
  log "FAILED: ${failed[*]}"
  exit 1
fi
log "passed: both README commands work on a minimal Debian 12 from a source archive"
