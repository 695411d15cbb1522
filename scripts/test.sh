#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the native tests (also
# under the sanitizers), the page's component tests, the end-to-end tests
# under Xvfb, and the Windows core under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the run is made of: a missing one fails the run, naming it, rather
# than leaving its suite out.
for file in ui/package.json scripts/test-windows.sh scripts/check-leftovers.sh; do
  if [ ! -f "$file" ]; then
    echo "test: $file is missing; the run cannot be complete without it" >&2
    exit 1
  fi
done

bash scripts/install-deps.sh

# Everything the tests make in the temporary folder goes into one folder of
# this run's own, so that the end can check that nothing was left behind.
run_tmp="$(mktemp -d "${TMPDIR:-/tmp}/run-quorvel-tests.XXXXXX")"
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR="$run_tmp"

(cd ui && npm ci --no-audit --no-fund && npm test)

# Native build with warnings as errors; its tests include the fake-device
# fixture, the window host under Xvfb and the end-to-end runs.
cmake --preset ci
cmake --build --preset ci
ctest --preset ci

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

bash scripts/test-windows.sh
# Every run stops what it started and removes what it made.
bash scripts/check-leftovers.sh "$run_tmp"
echo "All tests passed."
