#!/usr/bin/env bash
# Builds Moyuan.exe of both presets a second time, from a copy of the sources in
# another folder, and checks that both come out byte for byte as the builds in
# build/i686 and build/x64: no time stamps, no build paths. Run by scripts/test.sh
# after the main build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
copy=$(mktemp -d /tmp/moyuan-reproduce.XXXXXX)
trap 'rm -rf "$copy"' EXIT
# The sources as they are in this folder, committed or not; found without git, as
# a source archive has none: everything but the builds and the packages.
tar --exclude=./.git --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$copy"
status=0
for preset in i686 x64; do
  (cd "$copy" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j"$(nproc)" --target Moyuan >/dev/null)
  first=$(sha256sum <"$root/build/$preset/bin/Moyuan.exe" | cut -d' ' -f1)
  second=$(sha256sum <"$copy/build/$preset/bin/Moyuan.exe" | cut -d' ' -f1)
  if [ "$first" = "$second" ]; then
    echo "reproducible: $preset Moyuan.exe $first"
  else
    echo "NOT reproducible: $preset Moyuan.exe $first (build/$preset) vs $second (a second build)" >&2
    cmp -l "$root/build/$preset/bin/Moyuan.exe" "$copy/build/$preset/bin/Moyuan.exe" | head -n 5 >&2 || true
    status=1
  fi
done
exit $status
