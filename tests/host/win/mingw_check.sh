#!/usr/bin/env bash
# Compiles the Win32 host sources and the resource script with MinGW-w64 and links them
# into a Windows program; fails on any compile, resource or link error, or when the
# program lacks its resources.
# Usage: mingw_check.sh CXX WINDRES OBJDUMP HOST_SRC_DIR RC_FILE CHECK_MAIN OUT_DIR
set -euo pipefail
cxx=$1 windres=$2 objdump=$3 host=$4 rc=$5 check_main=$6 out=$7

for tool in "$cxx" "$windres" "$objdump"; do
  command -v "$tool" >/dev/null || { echo "mingw check: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -f "$rc" ] || { echo "mingw check: $rc is missing: build the project first" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

flags=(-std=c++20 -O1 -Wall -Wextra -Werror -I "$host")
"$windres" --input-format=rc --output-format=coff -i "$rc" -o "$out/talvora_pos_rc.o"
"$cxx" "${flags[@]}" -c "$host/win/win_host.cpp" -o "$out/win_host.o"
"$cxx" "${flags[@]}" -c "$check_main" -o "$out/win_host_check.o"
"$cxx" -o "$out/win_host_check.exe" "$out/win_host_check.o" "$out/win_host.o" "$out/talvora_pos_rc.o" \
  -static -ldwmapi -lole32 -ladvapi32 -luser32

# What the program carries: the resources, and the imports the host needs.
headers=$("$objdump" -x "$out/win_host_check.exe")
grep -q '\.rsrc' <<<"$headers" || { echo "mingw check: the program has no resources" >&2; exit 1; }
for dll in DWMAPI.dll ole32.dll ADVAPI32.dll USER32.dll; do
  grep -qi "DLL Name: $dll" <<<"$headers" || { echo "mingw check: $dll is not imported" >&2; exit 1; }
done
# The resource data: version texts (UTF-16 in the version block) and the manifest.
"$windres" --input-format=rc --output-format=res -i "$rc" -o "$out/talvora_pos.res"
hex() { od -An -tx1 -v | tr -d ' \n'; }
res_hex=$(hex <"$out/talvora_pos.res")
for text in "1.2.7+28" "1.2.7.28" "Talvora POS" "TalvoraPOS"; do
  wanted=$(printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE | hex)
  [[ $res_hex == *"$wanted"* ]] || { echo "mingw check: \"$text\" is not in the version block" >&2; exit 1; }
done
for text in PerMonitorV2 asInvoker 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a 35138b9a-5d96-4fbd-8e2d-a2440225f93a; do
  grep -qaF "$text" "$out/talvora_pos.res" || { echo "mingw check: \"$text\" is not in the manifest" >&2; exit 1; }
done
echo "mingw check: $out/win_host_check.exe links with its resources"
