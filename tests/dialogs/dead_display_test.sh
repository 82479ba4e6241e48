#!/usr/bin/env bash
# The dialog commands with DISPLAY naming a display no X server serves: one
# line that names it, exit status 1, at once.
#
#   tests/dialogs/dead_display_test.sh BIN_FOLDER
set -euo pipefail

BIN="$1"
number=77
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
for command in setup about; do
    status=0
    err="$(DISPLAY=":$number" timeout 60 wine "$BIN/zelvane-host.exe" "$command" </dev/null 2>&1 >/dev/null)" || status=$?
    [ "$status" -eq 1 ] || { echo "dead_display_test: $command: exit status $status, expected 1: $err" >&2; exit 1; }
    expected="zelvane-host: cannot open a window on the display ':$number' that DISPLAY names: is its X server running?"
    [ "$err" = "$expected" ] || { echo "dead_display_test: $command said: $err" >&2; exit 1; }
done
echo "dead_display_test: setup and about name the display ':$number'"
