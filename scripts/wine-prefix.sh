#!/usr/bin/env bash
# Prepares the Wine prefix $WINEPREFIX so that the program is seen as on a Windows
# system with Chinese text: the window's font, Tahoma, is linked to a Chinese font
# (WenQuanYi Micro Hei, from fonts-wqy-microhei), as Windows links it to its CJK
# fonts, and the CJK faces Wine falls back on stand for that font too. Without
# this, every Chinese caption is drawn as empty boxes unless the locale is Chinese.
#
# Sets up only what is missing and changes nothing else: a value the prefix already
# has (the user's own font link, say) is kept. Quick when all is in place: it reads
# the registry files and starts Wine only when something has to be added.
# The loader is $MOYUAN_WINE (default /usr/lib/wine/wine64). Prints one line when
# it creates the prefix or changes it, nothing otherwise.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix to prepare}"
wine="${MOYUAN_WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

cjk='WenQuanYi Micro Hei'
link_key='Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
replacement_key='Software\Wine\Fonts\Replacements'
replaced_faces=(SimSun NSimSun "Microsoft YaHei" "Microsoft YaHei UI" "MS UI Gothic" PMingLiU
  "Microsoft JhengHei UI")

# Whether the registry file $1 holds value $3 under key $2 (as Wine writes its
# files: the key's path with doubled backslashes in brackets, a value a line).
has_value() {
  local file="$WINEPREFIX/$1" header
  [ -f "$file" ] || return 1
  header="[${2//\\/\\\\}]"
  # Through the environment: awk -v would undo the doubled backslashes.
  HEADER="$header" VALUE="\"$3\"=" awk '
    index($0, "[") == 1 { inside = (index($0, ENVIRON["HEADER"] " ") == 1 || $0 == ENVIRON["HEADER"]); next }
    inside && index($0, ENVIRON["VALUE"]) == 1 { found = 1; exit }
    END { exit !found }' "$file"
}

# A value as a .reg file's hex(7) (REG_MULTI_SZ) data: UTF-16LE, each string ended
# by a zero, the list by another.
multi_sz_hex() {
  { printf '%s\0' "$@"; printf '\0'; } | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
    tr -s ' \n' ',' | sed 's/^,//; s/,$//'
}

announced=""
if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX (the first start takes a minute)..."
  announced=1
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -u </dev/null >/dev/null 2>&1 || true
fi

changes=()
if ! has_value system.reg "$link_key" Tahoma; then
  changes+=("[HKEY_LOCAL_MACHINE\\$link_key]" "\"Tahoma\"=hex(7):$(multi_sz_hex "wqy-microhei.ttc,$cjk")")
fi
missing_faces=()
for face in "${replaced_faces[@]}"; do
  has_value user.reg "$replacement_key" "$face" || missing_faces+=("\"$face\"=\"$cjk\"")
done
if [ ${#missing_faces[@]} -gt 0 ]; then
  changes+=("[HKEY_CURRENT_USER\\$replacement_key]" "${missing_faces[@]}")
fi

# Wine's own Tahoma (the window's font) and Marlett (the title-bar buttons), from
# fonts-wine, which this Wine does not find by itself. Not Tahoma Bold: the bold
# title is then drawn from Tahoma, which keeps its link to the Chinese font.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
copied=()
for font in tahoma.ttf marlett.ttf; do
  if [ -f "/usr/share/wine/fonts/$font" ] && [ -d "$fonts" ] && [ ! -f "$fonts/$font" ]; then
    copied+=("$font")
  fi
done

if [ ${#changes[@]} -eq 0 ] && [ ${#copied[@]} -eq 0 ]; then
  exit 0
fi
[ -n "$announced" ] || echo "Setting up Chinese fonts in the Wine prefix $WINEPREFIX..."
for font in "${copied[@]}"; do
  cp "/usr/share/wine/fonts/$font" "$fonts/$font"
done
if [ ${#changes[@]} -gt 0 ]; then
  reg=$(mktemp --suffix=.reg)
  trap 'rm -f "$reg"' EXIT
  # Version 5 files are UTF-16 with a byte order mark; their hex(7) data is UTF-16.
  { printf 'Windows Registry Editor Version 5.00\r\n\r\n'; printf '%s\r\n' "${changes[@]}"; } |
    iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
  "$wine" regedit /S "Z:${reg//\//\\}" </dev/null >/dev/null 2>&1
fi
