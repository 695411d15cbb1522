#!/usr/bin/env bash
# The probe must fail, print the set-up's own error and report the suite's
# tests as failed; only the test that skips by itself may read "SKIPPED".
#   check_set_up_failure.sh PROBE
set -uo pipefail
out="$("$1" 2>&1)"
status=$?
fail() { echo "$1"; echo "--- probe output ---"; echo "$out"; exit 1; }
[ "$status" -ne 0 ] || fail "the probe exited 0"
grep -q 'the fixture could not start: probe' <<<"$out" || fail "the set-up's error text is missing"
grep -q '^\[  FAILED  \] SuiteWhoseSetUpThrows.First' <<<"$out" || fail "First is not reported as failed"
grep -q '^\[  FAILED  \] SuiteWhoseSetUpThrows.Second' <<<"$out" || fail "Second is not reported as failed"
grep '\[  SKIPPED \]' <<<"$out" | grep -v 'SuiteThatSkipsByItself.Skips' && fail "a test of the failed suite reads as skipped"
grep -q '^\[  SKIPPED \] SuiteThatSkipsByItself.Skips' <<<"$out" || fail "a test's own skip is no longer reported"
exit 0
