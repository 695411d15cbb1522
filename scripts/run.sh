#!/usr/bin/env bash
# Installs everything, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
exec ./build/quorveladbtool "$@"
