#!/bin/sh
# mount DIR (also start DIR: the test launcher starts it so as a companion of a
# test, in a folder of that test's own): mounts the small file system that the
# full-disk save tests fill up (a tmpfs of 2 MiB) on DIR; where it cannot (not
# root, or a machine that allows no mounts) it leaves a note in DIR saying why,
# and those tests skip themselves.
# unmount DIR (also stop DIR): unmounts it again, also after tests that failed.
# Both may run any number of times.
set -eu
action=$1
dir=$2
mkdir -p "$dir"
if mountpoint -q "$dir"; then
  # A Wine process that has just been killed may still hold a file there.
  umount "$dir" 2>/dev/null || umount -l "$dir"
fi
rm -rf "${dir:?}"/*
[ "$action" = mount ] || [ "$action" = start ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "a full disk needs a tmpfs of its own, and mounting one needs root" >"$dir/not-mounted.txt"
  exit 0
fi
if ! error=$(mount -t tmpfs -o size=2m,mode=0755 moyuan-small-disk "$dir" 2>&1); then
  echo "mounting a tmpfs failed: $error" >"$dir/not-mounted.txt"
fi
