#!/usr/bin/env bash
# Every page and dialog the screenshot tool lists renders into a PNG of the window's size
# (a dialog that does not open fails the run), in each language and theme in turn; the
# sales page keeps a size it is given; an unknown name is refused.
set -euo pipefail
tool=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Width and height from the PNG header, "WxH".
size_of() {
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

check() {
  local file=$1 expected=$2 shot=$3
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
    echo "$shot: not a PNG" >&2
    exit 1
  }
  [ "$(size_of "$file")" = "$expected" ] || {
    echo "$shot: $(size_of "$file"), expected $expected" >&2
    exit 1
  }
}

mapfile -t scenes < <("$tool" --list)
[ ${#scenes[@]} -gt 0 ] || { echo "the tool lists nothing" >&2; exit 1; }
combos=(ar-light en-dark ar-dark en-light)
i=0
for scene in "${scenes[@]}"; do
  combo=${combos[i % 4]}
  i=$((i + 1))
  file="$out/$scene-$combo.png"
  if ! "$tool" --page "$scene" --lang "${combo%-*}" --theme "${combo#*-}" --out "$file" 2>"$out/err"; then
    echo "$scene ($combo) failed:" >&2
    cat "$out/err" >&2
    exit 1
  fi
  check "$file" 1280x720 "$scene ($combo)"
done

"$tool" --page pos --lang en --theme dark --width 1920 --height 1080 --out "$out/pos-hd.png" 2>/dev/null
check "$out/pos-hd.png" 1920x1080 "pos at 1920x1080"

if "$tool" --page no-such-page --out "$out/x.png" 2>/dev/null; then
  echo "an unknown page was rendered" >&2
  exit 1
fi
[ ! -e "$out/x.png" ] || { echo "an unknown page left a file" >&2; exit 1; }
echo ok
