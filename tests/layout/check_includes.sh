#!/usr/bin/env bash
# Includes point down. The folders of src/ form layers, lowest first:
#   platform, common, device_bridge, then the features (app_manager,
#   file_manager, mirroring, which never include one another), app (which
#   assembles them), host (the window host and its backends), main.cc.
# A file includes from its own folder or from a lower layer only. The core
# never includes GTK or GLib outside the GTK host.
#   check_includes.sh SOURCE_DIR
set -uo pipefail
cd "$1/src" || exit 1
status=0

declare -A layer=(
  [platform]=0 [common]=1 [device_bridge]=2
  [app_manager]=3 [file_manager]=3 [mirroring]=3
  [app]=4 [host]=5 [main.cc]=6
)

wrong=""
while IFS= read -r hit; do
  file="${hit%%:*}"
  file="${file#./}"
  from="${file%%/*}"
  included="${hit#*#include \"}"
  included="${included%%\"*}"
  to="${included%%/*}"
  [ "$included" = "$to" ] && continue  # a header beside the file, or a generated one
  [ "$from" = "$to" ] && continue
  from_layer="${layer[$from]:-}"
  to_layer="${layer[$to]:-}"
  if [ -z "$from_layer" ] || [ -z "$to_layer" ]; then
    wrong+="${hit} (a folder of no known layer)"$'\n'
  elif [ "$to_layer" -ge "$from_layer" ]; then
    wrong+="${hit}"$'\n'
  fi
done < <(grep -rn --include='*.cc' --include='*.h' -E '^#include "' .)
if [ -n "$wrong" ]; then
  echo "includes that do not point down:"; printf '%s' "$wrong"; status=1
fi

toolkit="$(grep -rn --include='*.cc' --include='*.h' -E '^#include <(gtk|glib|gio|webkit|gdk)' . | grep -v '^\./host/gtk/')"
if [ -n "$toolkit" ]; then
  echo "GTK or GLib outside the GTK host:"; echo "$toolkit"; status=1
fi
exit "$status"
