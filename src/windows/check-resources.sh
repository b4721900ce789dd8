#!/usr/bin/env bash
# Compiles the Windows executable's resources with the MinGW resource compiler
# (using this machine's C preprocessor and the MinGW headers) and checks what the
# compiled file holds: six icon images in group 32512, the manifest and the
# version record.
#   check-resources.sh WINDRES MINGW_INCLUDE_DIR OUTPUT_DIR
set -euo pipefail
windres=$1
include=$2
out=$3
cd "$(dirname "$0")"

"$windres" --preprocessor=cpp --preprocessor-arg=-E --preprocessor-arg=-xc-header \
  --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-D_WIN32 --preprocessor-arg=-D_WIN64 \
  --preprocessor-arg=-D__x86_64__ -I "$include" \
  keelory-ai-desktop.rc -O res -o "$out/keelory-ai-desktop.res"
dump=$("$windres" -i "$out/keelory-ai-desktop.res" -J res -O rc)

fail() { echo "resources: $*" >&2; exit 1; }
[ "$(grep -c '/\* RT_ICON \*/' <<<"$dump")" -eq 6 ] || fail "expected six icon images"
grep -q '^32512 14 /\* RT_GROUP_ICON \*/' <<<"$dump" || fail "no icon group 32512"
grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$dump" || fail "no manifest"
grep -q 'VALUE "ProductVersion", "0.1.0"' <<<"$dump" || fail "no version record"
echo "resources: icon group 32512 with six images, manifest and version record"
