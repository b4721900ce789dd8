#!/usr/bin/env bash
# The web UI's unit and component tests (Vitest with Testing Library and jsdom).
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/suites/lib.sh

if [ ! -f product-web/package.json ]; then
  echo "no web UI"
  exit 0
fi

log=$(mktemp)
(cd product-web && NO_COLOR=1 FORCE_COLOR=0 npx vitest run --reporter=default) 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# "      Tests  2 failed | 40 passed (42)"
line=$(grep -E '^ *Tests +.*\([0-9]+\)' "$log" | tail -1)
rm -f "$log"
if [ -z "$line" ]; then record web 0 1; exit 1; fi
passed=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
failed=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
record web "${passed:-0}" "${failed:-0}"
[ "$rc" -eq 0 ]
