#!/usr/bin/env bash
# The C++ unit and integration tests (GoogleTest through CTest).
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/suites/lib.sh

log=$(mktemp)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
ctest --test-dir "${KEELORY_BUILD_DIR:-build-test}" --output-on-failure --timeout 300 -j2 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# "100% tests passed, 0 tests failed out of 42"
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
rm -f "$log"
if [ -z "$line" ]; then record cpp 0 1; exit 1; fi
record cpp $((total - failed)) "$failed"
[ "$rc" -eq 0 ]
