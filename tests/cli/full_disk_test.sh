#!/usr/bin/env bash
# A render onto a full disk: a 1 MB tmpfs takes OUT's temporary file until
# it is full. The run is told "the disk is full" with exit status 2, the
# earlier OUT keeps its content and no temporary file is left. Mounting
# needs root; without it the test says so and is skipped (exit 77).
#
#   tests/cli/full_disk_test.sh BIN_FOLDER
set -euo pipefail
TEST=full_disk_test
. "$(dirname "$0")/host_run.sh" "$1"

FULL="$WORK/full"
extra_cleanup() { if mountpoint -q "$FULL" 2>/dev/null; then umount "$FULL"; fi; }

mkdir "$FULL"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m tmpfs "$FULL" 2>/dev/null; then
    echo "full_disk_test: skipped, a small tmpfs cannot be mounted here (it needs root)"
    exit 77
fi

# Noise, which no compression makes smaller than the room there is.
make_png "$WORK/in.png" 1024 768
printf 'an earlier result' >"$FULL/out.png"

status=0
wine "$BIN/zelvane-host.exe" render "$WORK/in.png" "$FULL/out.png" --size 3 --quiet </dev/null 2>"$WORK/err" || status=$?
[ "$status" -eq 2 ] || fail "exit status $status on a full disk, expected 2"
grep -q "out.png: cannot write, the disk is full" "$WORK/err" || fail "the message does not say the disk is full"
[ "$(cat "$FULL/out.png")" = "an earlier result" ] || fail "the earlier OUT lost its content"
left="$(cd "$FULL" && ls -A | grep -v -x out.png || true)"
[ -z "$left" ] || fail "left behind on the full disk: $left"
echo "full_disk_test: told as a full disk, the earlier OUT kept, nothing left behind"
