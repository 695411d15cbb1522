#!/usr/bin/env bash
# Checks that a test run stopped what it started and removed what it made:
# no adb process whose HOME lies in the run's temporary folder (a server a
# late adb client started after a fixture had stopped its own, say), and no
# quorvel folder or file left in that folder but the fake devices' APK cache.
#   scripts/check-leftovers.sh RUN_TEMP_FOLDER
set -euo pipefail
run_tmp="$(cd "$1" && pwd -P)"
adb="$(readlink -f "$(command -v adb)")"
status=0

for proc in /proc/[0-9]*; do
  [ "$(readlink "$proc/exe" 2>/dev/null)" = "$adb" ] || continue
  home="$(tr '\0' '\n' < "$proc/environ" 2>/dev/null | sed -n 's/^HOME=//p')" || continue
  case "$home" in
    "$run_tmp"/*)
      echo "left running: pid ${proc#/proc/}: $(tr '\0' ' ' < "$proc/cmdline") (HOME $home)" >&2
      status=1 ;;
  esac
done

while IFS= read -r left; do
  echo "left behind: $left" >&2
  status=1
done < <(find "$run_tmp" -mindepth 1 -maxdepth 1 \( -name 'quorvel*' -o -name '.quorvel*' \) \
           ! -name 'quorvel-fake-device-apks' -print)

if [ "$status" -ne 0 ]; then
  echo "check-leftovers: the test run left the above behind" >&2
fi
exit "$status"
