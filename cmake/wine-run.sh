#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# The prefix is created on first use (about 6 s); a lock keeps parallel test
# runs from creating it twice. Wine's own diagnostics are switched off so that
# the program's output is all that appears.
set -euo pipefail
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No window system is needed, and wine must not ask to install Mono or Gecko.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
# Wine turns Windows file names into Unix bytes by the locale's character set.
# Without a locale (no LANG, as in a minimal system or a container) that set
# is ASCII and every non-ASCII name fails; the programs and tests here use
# UTF-8 names, so the locale is UTF-8 whatever the caller has. C.UTF-8 is
# built into Debian's C library: nothing to generate.
export LC_ALL=C.UTF-8
unset LANGUAGE

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
  exec 9>&-
fi
# One wineserver serves every test of a run: it stays 20 s after its last
# program ends, instead of wine's 3 s, so each test does not pay for a new one.
# When one already runs for this prefix this fails at once, as it should.
wineserver -p20 >/dev/null 2>&1 || true

# Wine's helpers (the console host of a child started without a window) can
# outlive the program and keep every Unix descriptor it had, ours included:
# a caller reading our output through a pipe, as CTest does, would then wait
# for an end that never comes. So the program writes into files of our own,
# which are passed on once it has ended.
out="$(mktemp "${TMPDIR:-/tmp}/wine-run-out.XXXXXX")"
err="$(mktemp "${TMPDIR:-/tmp}/wine-run-err.XXXXXX")"
pass_on() {
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
}
trap pass_on EXIT
# Run apart and waited for, so that a caller ending us with SIGTERM, SIGINT or
# SIGHUP ends wine too and still gets what the program wrote.
wine "$@" >"$out" 2>"$err" &
program=$!
trap 'kill "$program" 2>/dev/null; exit 143' TERM INT HUP
status=0
wait "$program" || status=$?
exit "$status"
