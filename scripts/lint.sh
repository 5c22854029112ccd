#!/usr/bin/env bash
# Checks that every relative link in the README and in docs/ resolves, then the
# sources against .clang-format and .clang-tidy, using the compile commands of a
# configured x64 build (default build/x64).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/x64}"
/usr/bin/python3 scripts/check-links.py
# The source files are found in the tree itself, not through git: a source archive
# has no history. Build folders inside the tree are left out.
sources_in() {
  find "$@" -name 'build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort
}
mapfile -t sources < <(sources_in src tests bench)
clang-format --dry-run --Werror "${sources[@]}"

cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
mapfile -t units < <(sources_in src | grep '\.cpp$')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet \
  --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-isystem"$cxx" \
  --extra-arg=-isystem"$cxx/x86_64-w64-mingw32" >"$log" 2>&1; then
  grep -E -A3 'error:|warning:' "$log" || cat "$log"
  exit 1
fi
echo "lint: clean"
