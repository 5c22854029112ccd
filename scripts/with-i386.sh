#!/usr/bin/env bash
# Runs a command with 32-bit programs able to run. Where the kernel runs them itself
# (scripts/setup.sh found so and fetched no qemu), it just runs the command. Otherwise
# it registers build/qemu/qemu-i386 for 32-bit x86 ELF programs through binfmt_misc
# for as long as the command runs, and removes the registration at the end, also when
# the command fails or the run is interrupted.
#
# Every run registers under a name of its own (moyuan-i386-NS-PID: its process and
# the process namespace that number belongs to), so two runs at once
# never remove each other's entry: while both are there the newer one is used, and
# either serves. The kernel opens the emulator at registration (flag F), so the entry
# keeps working whatever happens to the file afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qemu="$root/build/qemu/qemu-i386"
if [ ! -x "$qemu" ]; then
  exec "$@"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
binfmt=/proc/sys/fs/binfmt_misc
namespace=$(stat -L -c %i /proc/self/ns/pid 2>/dev/null || echo 0)
name="moyuan-i386-$namespace-$$"
lock=/tmp/moyuan-binfmt.lock
mounted_mark=/tmp/moyuan-binfmt.mounted
# ELF, 32-bit, little-endian, executable or shared object, machine i386.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

as_root() { $sudo sh -c "$1"; }

register() {
  exec 9>>"$lock"
  flock 9
  if [ ! -e "$binfmt/register" ]; then
    as_root "mount -t binfmt_misc binfmt_misc $binfmt"
    touch "$mounted_mark"
  fi
  # Entries of runs in this namespace that were killed outright (no chance to clean up).
  local entry pid
  for entry in "$binfmt/moyuan-i386-$namespace"-*; do
    [ -e "$entry" ] || continue
    pid=${entry##*-}
    kill -0 "$pid" 2>/dev/null || as_root "echo -1 > $entry"
  done
  as_root "printf '%s' ':$name:M::$magic:$mask:$qemu:F' > $binfmt/register"
  flock -u 9
}

unregister() {
  exec 9>>"$lock"
  flock 9
  if [ -e "$binfmt/$name" ]; then
    as_root "echo -1 > $binfmt/$name"
  fi
  # binfmt_misc was mounted by a run of ours: unmount it with the last entry.
  if [ -e "$mounted_mark" ] && [ -z "$(find "$binfmt" -mindepth 1 -maxdepth 1 \
    ! -name register ! -name status -print -quit 2>/dev/null)" ]; then
    as_root "umount $binfmt" 2>/dev/null || true
    rm -f "$mounted_mark"
  fi
  flock -u 9
}

# Ctrl+C (or a signal to the whole process group) ends the command and then this
# script, which removes the registration; a signal to this script alone takes
# effect when the command has ended. Only SIGKILL leaves an entry behind, which the
# next run removes.
trap unregister EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
register
# The tests' waits know that everything runs several times slower under emulation.
export MOYUAN_TEST_WAIT_SCALE="${MOYUAN_TEST_WAIT_SCALE:-4}"
"$@"
