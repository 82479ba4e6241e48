#!/usr/bin/env bash
# A worker process killed outright (SIGKILL) in the middle of a sequence:
# its frame is told as failed with the worker's end, the other worker goes
# on with --keep-going, and the run ends with exit status 2 naming the lost
# frame. No OUT of the lost frame is left, partial or not.
#
#   tests/cli/lost_worker_test.sh BIN_FOLDER
set -euo pipefail
TEST=lost_worker_test
. "$(dirname "$0")/host_run.sh" "$1"

# Frame 1 is noise whose own-colour glow at size 400 takes seconds (about
# 12 here); frames 2 to 4 are small and quick.
make_png "$WORK/seq1.png" 1600 1200
for frame in 2 3 4; do make_png "$WORK/seq$frame.png" 64 48 48; done

wine "$BIN/zelvane-host.exe" render "$WORK/seq%d.png" "$WORK/out%d.png" --frames 1-4 --jobs 2 --size 400 \
    --threshold 100 --keep-going </dev/null 2>"$WORK/err" &
HOST_PID=$!
# The worker of frame 1 is the one still busy once frames 2 to 4 are written.
wait_until '[ -f "$WORK/out2.png" ] && [ -f "$WORK/out3.png" ] && [ -f "$WORK/out4.png" ]' \
    "frames 2 to 4 were not written within 30 s"
worker="$(pgrep -f -- "$WORK/seq%d.png.*--worker" | head -n 1)"
[ -n "$worker" ] || fail "no worker left to lose"
sleep 1
kill -KILL "$worker"
wait_for_end "the run still goes 30 s after its worker was lost"
[ "$STATUS" -eq 2 ] || fail "exit status $STATUS after a lost worker, expected 2"
grep -q "frame 1: its worker process ended without rendering it" "$WORK/err" || fail "the lost frame is not told"
grep -q "frame 1 failed; the others were written" "$WORK/err" || fail "the last line does not name the lost frame"
[ -f "$WORK/out1.png" ] && fail "an OUT was left for the lost frame"
[ -z "$(pgrep -f -- "$WORK/seq%d.png" || true)" ] || fail "processes of the run are left"
echo "lost_worker_test: the lost frame told and failed, the others written, exit status 2"
