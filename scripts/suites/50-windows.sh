#!/usr/bin/env bash
# The host's Windows side: cross-built with MinGW-w64 (scripts/build --windows)
# and its supervisor tests run under Wine, against the stand-in server
# cross-built too. Cases that Wine itself cannot do are skipped, each with a
# line saying why.
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/suites/lib.sh
. scripts/wine-env.sh

build_dir=$(realpath -m "${KEELORY_WINDOWS_BUILD_DIR:-build-windows}")
packer="${KEELORY_BUILD_DIR:-build-test}/tools/keelory-asset-packer"
[ -x "$packer" ] && export KEELORY_ASSET_PACKER=$(realpath "$packer")
if ! KEELORY_WINDOWS_BUILD_DIR="$build_dir" scripts/build --windows >"$build_dir.log" 2>&1; then
  tail -40 "$build_dir.log"
  echo "windows: the MinGW build failed (log: $build_dir.log)"
  record windows 0 1
  exit 1
fi
if ! keelory_wine_prefix; then
  echo "windows: could not make the Wine prefix $WINEPREFIX"
  record windows 0 1
  exit 1
fi

log=$(mktemp)
(cd "$build_dir/win" && timeout 600 "$KEELORY_WINE" keelory_supervisor_tests.exe) >"$log" 2>&1
rc=$?
"${KEELORY_WINE%/*}/wineserver" -k 2>/dev/null || true
grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [A-Za-z]|^skipped:' "$log"
# "[  PASSED  ] 9 tests." / "[  FAILED  ] 2 tests, listed below:"
passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -1)
failed=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -1)
skipped=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -1)
if [ -z "$passed" ]; then
  tail -40 "$log"
  echo "windows: the tests did not run to the end under Wine (status $rc)"
  rm -f "$log"
  record windows 0 1
  exit 1
fi
rm -f "$log"
echo "windows: ${passed} passed, ${failed:-0} failed, ${skipped:-0} skipped under Wine"
record windows "$passed" "${failed:-0}"
[ "$rc" -eq 0 ] && [ "${failed:-0}" -eq 0 ]
