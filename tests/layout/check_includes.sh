#!/usr/bin/env bash
# Includes point down: src/app/ assembles the subsystems, so only itself, the
# window host and main.cc may include from it; the core never includes GTK or
# GLib outside the GTK host.
#   check_includes.sh SOURCE_DIR
set -uo pipefail
cd "$1/src" || exit 1
status=0
upward="$(grep -rn --include='*.cc' --include='*.h' -E '^#include "app/' . | grep -v -E '^\./(app/|host/|main\.cc:)')"
if [ -n "$upward" ]; then
  echo "includes from src/app/ below it:"; echo "$upward"; status=1
fi
toolkit="$(grep -rn --include='*.cc' --include='*.h' -E '^#include <(gtk|glib|gio|webkit|gdk)' . | grep -v '^\./host/gtk/')"
if [ -n "$toolkit" ]; then
  echo "GTK or GLib outside the GTK host:"; echo "$toolkit"; status=1
fi
exit "$status"
