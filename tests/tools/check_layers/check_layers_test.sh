#!/usr/bin/env bash
# scripts/check-layers passes on a tree that includes downwards only and names the file and
# line of an upward include.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{domain,data,state,ui}
echo '#include "domain/money.h"' > "$tree/data/client.h"
printf '#include <QString>\n#include "data/client.h"\n' > "$tree/state/app.cpp"
echo '#include "state/app.h"' > "$tree/ui/screen.cpp"
"$check" "$tree"

printf '#pragma once\n\n#include "state/app.h"\n' > "$tree/data/bad.h"
if out=$("$check" "$tree" 2>&1); then
  echo "an upward include passed" >&2
  exit 1
fi
grep -qF "$tree/data/bad.h:3: includes \"state/app.h\"" <<<"$out" || { echo "unexpected report: $out" >&2; exit 1; }
echo ok
