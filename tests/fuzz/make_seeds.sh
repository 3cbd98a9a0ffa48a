#!/usr/bin/env bash
# Makes the fuzz target's seeds from the small tag and layout fixtures: one byte naming
# the extension (its index in the target's list), then the file. Inputs the target once
# failed on are kept beside them under their own names. Run from anywhere.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../fixtures"
out="$here/seeds"
mkdir -p "$out"
rm -f "$out"/seed-*
exts=(mp3 m4a flac ogg opus spx wav aiff ape mpc wv aac bin)
index_of() {
  local i
  for i in "${!exts[@]}"; do [[ "${exts[$i]}" == "$1" ]] && { echo "$i"; return; }; done
  echo 12
}
for f in "$fixtures"/tags/*.{mp3,m4a,flac,wav,aiff,aif,aac,wv} "$fixtures"/odd_audio/* \
  "$fixtures"/layouts/*; do
  [[ -f "$f" ]] || continue
  name="$(basename "$f")"
  ext="${name##*.}"
  [[ "$ext" == aif || "$ext" == aifc ]] && ext=aiff
  [[ "$ext" == ismv ]] && ext=m4a
  { printf "\\x$(printf %02x "$(index_of "$ext")")"; cat "$f"; } >"$out/seed-$name"
done
ls "$out" | wc -l
