#!/usr/bin/env bash
# Installs what building and testing need on Debian 12; quick when all is there.
# The tests of the 32-bit build need Wine's 32-bit loader (wine32:i386). Where the
# kernel cannot run a 32-bit program, it runs under qemu's user-mode emulator: the
# static qemu-i386 of Debian 12's backports suite, unpacked into build/qemu (nothing
# installed system-wide) and registered only while the tests run (scripts/with-i386.sh).
# The 32-bit suite runs under a Chinese locale, so that Wine's ANSI code page is
# 936 as on a Chinese Windows: the locale is generated here when the machine lacks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  googletest clang-format clang-tidy
  wine64 wine32:i386 fonts-wine fonts-wqy-microhei
  xvfb xauth x11-apps xdotool imagemagick copyq
  python3-minimal locales
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# Another apt run on the machine holds the lock for a while: wait for it.
apt=(apt-get -q -o DPkg::Lock::Timeout=600)

new_architecture=""
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  new_architecture=yes
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "$new_architecture" ]; then
  echo "Installing: ${missing[*]}"
  $sudo "${apt[@]}" update
  DEBIAN_FRONTEND=noninteractive $sudo "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

# The Chinese locale the 32-bit suite runs under (CMakePresets.json). Without it
# Wine silently stays at code page 1252.
chinese_locale=zh_CN.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "Generating the locale $chinese_locale"
  # Debian lists every locale in /etc/locale.gen, commented out; a line of its own otherwise.
  if grep -qE "^#[[:space:]]*$chinese_locale UTF-8" /etc/locale.gen 2>/dev/null; then
    $sudo sed -i -E "s/^#[[:space:]]*($chinese_locale UTF-8)/\\1/" /etc/locale.gen
  elif ! grep -qE "^$chinese_locale UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$chinese_locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen --keep-existing
fi

# Can the kernel run a 32-bit program? Try one: the 32-bit Wine loader. While a test
# run of this project has qemu registered, every 32-bit program runs through it, so
# the answer is known: this machine needs it.
qemu_dir="$root/build/qemu"
[ -x "$qemu_dir/qemu-i386" ] && exit 0
if ! compgen -G '/proc/sys/fs/binfmt_misc/moyuan-i386-*' >/dev/null &&
  /usr/lib/wine/wine --version >/dev/null 2>&1; then
  exit 0
fi

# Debian 12's own qemu (7.2) cannot run Wine; the backports suite has qemu 10. Its
# package lists go into a private apt state under build/qemu, so the machine's
# sources stay as they are.
echo "This kernel runs no 32-bit programs: fetching qemu-i386 from bookworm-backports"
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -E '^(URIs:|deb )' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1 | tr -d ' ' || true)
mirror="${mirror:-http://deb.debian.org/debian}"
work="$qemu_dir/apt"
rm -rf "$work"
mkdir -p "$work/lists/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror%/} bookworm-backports main" \
  >"$work/sources.list"
private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::State::Lists="$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Architecture=amd64 -o APT::Architectures::=amd64 -o APT::Sandbox::User=root)
apt-get -q "${private[@]}" update >/dev/null
(cd "$work" && apt-get -q "${private[@]}" download qemu-user/bookworm-backports >/dev/null)
dpkg-deb --fsys-tarfile "$work"/qemu-user_*.deb | tar -x -C "$work" ./usr/bin/qemu-i386
mv "$work/usr/bin/qemu-i386" "$qemu_dir/qemu-i386"
rm -rf "$work"
"$qemu_dir/qemu-i386" --version | head -n 1
