#!/usr/bin/env bash
# End-to-end tests (e2e/**/*.test.mjs, Node's test runner) against real
# processes: keelory-api, the built UI in Debian's Chromium, the host under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/suites/lib.sh

if ! find e2e -path e2e/node_modules -prune -o -name '*.test.mjs' -print | grep -q .; then
  echo "no end-to-end tests"
  exit 0
fi

log=$(mktemp)
# One run at a time on this machine: the tests use the local API server's port 8000.
(cd e2e && flock /tmp/keelory-e2e.lock xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 --test-reporter=spec) 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
passed=$(grep -E '^ℹ pass [0-9]+' "$log" | tail -1 | awk '{print $3}')
failed=$(grep -E '^ℹ fail [0-9]+' "$log" | tail -1 | awk '{print $3}')
rm -f "$log"
record e2e "${passed:-0}" "${failed:-1}"
[ "$rc" -eq 0 ]
