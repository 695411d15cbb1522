#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with mingw-w64 and runs the
# tests under wine. The wine prefix lives in build-windows/wineprefix; its
# first creation takes a few seconds, later runs reuse it.
#   scripts/test-windows.sh [extra ctest arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

for tool in x86_64-w64-mingw32-g++-posix wine; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-windows: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

cmake --preset windows
cmake --build --preset windows

build="$root/build-windows"
prefix="$build/wineprefix"
# Create the prefix (and start the shared wineserver) before the tests run,
# so that no single test pays for it against its time limit.
"$root/cmake/wine-run.sh" "$prefix" "$build/tests/windows/child_tool.exe" exit 0

status=0
ctest --preset windows "$@" || status=$?

# The wineserver of this prefix, and the wine services it started, would
# linger for a while; end them now that the run is over.
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
exit "$status"
