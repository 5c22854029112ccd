#!/usr/bin/env bash
# Installs what is missing, builds both presets from nothing, checks the sources
# with clang-format and clang-tidy, checks that a second build gives the same
# bytes, and runs every test under Xvfb and Wine twice: against the 64-bit build
# (wine64) and against the 32-bit build, the one users get (Wine's 32-bit loader,
# under qemu where the kernel runs no 32-bit programs: scripts/with-i386.sh).
# Each suite runs as one kind of system (CMakePresets.json): the 32-bit one as on a
# Chinese Windows (locale zh_CN.UTF-8, ANSI code page 936), the 64-bit one as on an
# English Windows (C.UTF-8, 1252).
# Fails if either suite fails. Arguments go to both ctest runs (e.g. -R NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# A run killed outright may have left a test's small file system mounted in a
# build folder (the launcher's watcher unmounts it unless it was killed too).
findmnt -rn -o TARGET | awk -v build="$PWD/build/" 'index($0, build) == 1' | sort -r |
  while IFS= read -r mount; do umount "$mount" 2>/dev/null || umount -l "$mount"; done
rm -rf build/i686 build/x64
scripts/build.sh i686 x64
scripts/lint.sh build/x64
scripts/check-reproducible.sh

failed=()
run_suite() {
  local preset=$1 start=$SECONDS system
  shift
  system="locale $(sed -n 's/^MOYUAN_TEST_LOCALE:STRING=//p' "build/$preset/CMakeCache.txt"),"
  system+=" code page $(sed -n 's/^MOYUAN_TEST_CODE_PAGE:STRING=//p' "build/$preset/CMakeCache.txt")"
  if "$@" ctest --preset "$preset" "${ctest_args[@]}"; then
    echo "suite $preset ($system): passed in $((SECONDS - start)) s"
  else
    echo "suite $preset ($system): FAILED after $((SECONDS - start)) s"
    failed+=("$preset")
  fi
  # What the test launcher put down to Wine's loader rather than to a test.
  local faults="build/$preset/Testing/wine-faults.log"
  if [ -s "$faults" ]; then
    echo "suite $preset: Wine's loader faults the test launcher saw ($faults):"
    sed 's/^/  /' "$faults"
  fi
}
ctest_args=("$@")
run_suite x64 scripts/with-display.sh
run_suite i686 env MOYUAN_BUILD_DIR="$PWD/build/i686" scripts/with-i386.sh scripts/with-display.sh
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed suites: ${failed[*]}" >&2
  exit 1
fi
