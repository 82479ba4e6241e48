#!/usr/bin/env bash
# Ctrl-C during `zelvane-host render`, sent from the Linux side as a terminal
# sends it (wine runs the program in this very process): the render stops at
# its next line, the exit status is 130, and no output, settings or scene
# file is left behind, temporary ones included. Then the same for a
# sequence rendered by two worker processes: both stop, none is left.
#
#   tests/cli/ctrl_c_test.sh BIN_FOLDER
set -euo pipefail
TEST=ctrl_c_test
. "$(dirname "$0")/host_run.sh" "$1"

# 1600 x 1200: black lines first, so that the 10 % progress line comes at
# once, then noise whose own-colour glow at size 400 takes seconds (its
# kernel rows are added directly; at sizes the transform serves, such a
# frame is done in a fraction of a second).
make_png "$WORK/in.png" 1600 1200 300

wine "$BIN/zelvane-host.exe" render "$WORK/in.png" "$WORK/out.png" --size 400 --threshold 100 \
    --save-settings "$WORK/saved.bin" --save-scene "$WORK/saved.json" </dev/null 2>"$WORK/err" &
HOST_PID=$!
wait_until 'grep -q "frame 0: " "$WORK/err"' "no progress within 30 s"
kill -INT "$HOST_PID"
wait_for_end "still rendering 30 s after Ctrl-C"
[ "$STATUS" -eq 130 ] || fail "exit status $STATUS after Ctrl-C, expected 130"
left="$(cd "$WORK" && ls | grep -v -x -e in.png -e err || true)"
[ -z "$left" ] || fail "left behind after Ctrl-C: $left"

rm -f "$WORK/err"
for frame in 1 2 3 4; do cp "$WORK/in.png" "$WORK/seq$frame.png"; done
wine "$BIN/zelvane-host.exe" render "$WORK/seq%d.png" "$WORK/out%d.png" --frames 1-4 --jobs 2 --size 400 \
    --threshold 100 </dev/null 2>"$WORK/err" &
HOST_PID=$!
workers() { pgrep -f -- "$WORK/seq%d.png.*--worker" | wc -l; }
wait_until '[ "$(workers)" -ge 2 ]' "no two workers within 30 s"
sleep 1  # into the filter
kill -INT "$HOST_PID"
wait_for_end "the sequence still runs 30 s after Ctrl-C"
[ "$STATUS" -eq 130 ] || fail "exit status $STATUS after Ctrl-C of a sequence, expected 130"
[ "$(workers)" -eq 0 ] || fail "workers still run after Ctrl-C"
grep -q "cancelled; frames 1 to 2 were not written; frames 3 to 4 were not rendered" "$WORK/err" ||
    fail "the last line does not name the frames"
left="$(cd "$WORK" && ls | grep -v -x -e in.png -e err -e 'seq[1-4].png' || true)"
[ -z "$left" ] || fail "left behind after Ctrl-C of a sequence: $left"
echo "ctrl_c_test: exit status 130, nothing left behind, with one process and with workers"
