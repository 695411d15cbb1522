#!/usr/bin/env bash
# Installs every system package the build, the program and the tests need on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libbrotli-dev brotli libicu-dev zlib1g-dev libz-mingw-w64-dev
  # window host
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # device tools the program drives, and what the fake device is built from
  adb aapt android-framework-res zipalign
  bubblewrap toybox busybox-static unzip zip
  # end-to-end runs without a display
  xvfb xauth dbus dbus-x11 webkit2gtk-driver at-spi2-core x11-utils libglib2.0-bin
  fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
  # the title bar's test and the resized file views: a window manager and real X input
  openbox xdotool
  # the Windows half, cross-built and run under wine
  g++-mingw-w64-x86-64 wine
  # tests and tooling
  python3 python3-gi procps psmisc
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
# The page build needs node and npm; a machine that has them from elsewhere keeps them.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's tools (Vite, Vitest) need the Node that ui/package.json's
# "engines" names; Debian 12's own nodejs (18) is older. Then the registry's
# node package brings a Node 22 into npm's global bin folder (/usr/local/bin
# for Debian's npm), which comes before /usr/bin on PATH. A Node that already
# fits is kept as it is.
node_check="$root/ui/scripts/node-version.mjs"
if ! node "$node_check" >/dev/null 2>&1; then
  node "$node_check" || true
  $sudo npm install -g --no-audit --no-fund node@22
  hash -r
  node "$node_check"
fi
