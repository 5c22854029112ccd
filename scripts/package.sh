#!/usr/bin/env bash
# Builds Moyuan.exe for both widths (build/i686 and build/x64, the folders the tests
# run in, so the 32-bit exe packed is the very file scripts/test.sh tested) and
# writes the downloads into dist/, running nothing else:
#   Moyuan-<version>-win32.zip  the 32-bit program, for every user
#   Moyuan-<version>-win64.zip  the 64-bit program, for those who want it
#   SHA256SUMS                  of both zips and of both exes as unpacked
# Each zip holds one folder named like the zip, with Moyuan.exe and 使用说明.txt
# (the README's user guide, as Notepad shows it). Same commit, same bytes: the zips
# carry fixed dates and no owners.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
for preset in i686 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)" --target Moyuan >/dev/null
done
# The names carry the version defined in CMakeLists.txt; the build writes them.
win32=$(cat build/i686/package-name.txt)
win64=$(cat build/x64/package-name.txt)

dist="$root/dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
rm -rf "$dist"
mkdir -p "$dist"

# The user guide of the README (Chinese and English), without the picture, as a
# text file: UTF-8 with a byte order mark and CRLF line ends, which Notepad shows
# correctly on every Windows.
guide="$stage/使用说明.txt"
{
  printf '\xef\xbb\xbf'
  printf '墨鸢贴 (Moyuan) %s\n' "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/i686/CMakeCache.txt)"
  sed -n '/^## 使用说明/,/^## /p' README.md | sed -e '1d;$d' -e '/^!\[/d' -e '/^<sub>/,/<\/sub>$/d' |
    sed -e 's/\*\*//g' -e 's/`//g' -e 's/^### //' | cat -s
} | sed 's/$/\r/' >"$guide"

for preset in i686 x64; do
  name=$(cat "build/$preset/package-name.txt")
  exe="build/$preset/bin/Moyuan.exe"
  mkdir -p "$stage/$name"
  cp "$exe" "$stage/$name/Moyuan.exe"
  cp "$guide" "$stage/$name/使用说明.txt"
  # Entries in a fixed order with a fixed date and no owners; the names are
  # stored as UTF-8 and marked so, which the Windows 10 and later unpacker honours.
  /usr/bin/python3 - "$dist/$name.zip" "$stage" "$name/Moyuan.exe" "$name/使用说明.txt" <<'PY'
import sys, zipfile
archive, base, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(archive, "w") as out:
    for name in names:
        entry = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 3
        entry.external_attr = 0o100644 << 16
        with open(f"{base}/{name}", "rb") as data:
            out.writestr(entry, data.read(), compresslevel=9)
PY
  (cd "$stage" && sha256sum "$name/Moyuan.exe") >>"$stage/exe-sums"
done
(cd "$dist" && sha256sum "$win32.zip" "$win64.zip" && cat "$stage/exe-sums") \
  >"$dist/SHA256SUMS"
ls -l "$dist"
cat "$dist/SHA256SUMS"
