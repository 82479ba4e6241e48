# Sourced by the host program's shell tests, after TEST is set to the test's
# name: BIN (the first argument), a WORK folder removed at the end together
# with every process still working in it, fail, a PNG maker, and the
# waiting for a program started in the background as HOST_PID.
BIN="$1"
WORK="$(mktemp -d)"
HOST_PID=""
# A test with more to undo (a mount, say) defines this after sourcing.
extra_cleanup() { :; }
cleanup() {
    extra_cleanup
    [ -n "$HOST_PID" ] && kill -KILL "$HOST_PID" 2>/dev/null || true
    pkill -KILL -f -- "$WORK/" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "$TEST: $*" >&2; [ -f "$WORK/err" ] && cat "$WORK/err" >&2; exit 1; }
make_png() { python3 "$(dirname "${BASH_SOURCE[0]}")/make_png.py" "$@"; }

# Waits up to 30 s for `condition` to hold (fails with `message` when it
# does not, or when HOST_PID ends first).
wait_until() {
    local condition="$1" message="$2"
    for _ in $(seq 300); do
        eval "$condition" && return 0
        kill -0 "$HOST_PID" 2>/dev/null || fail "the program ended first: $message"
        sleep 0.1
    done
    eval "$condition" || fail "$message"
}

# Waits up to 30 s for HOST_PID to end (fails with `message` when it does
# not); its exit status goes into STATUS.
wait_for_end() {
    for _ in $(seq 300); do
        kill -0 "$HOST_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$HOST_PID" 2>/dev/null && fail "$1"
    STATUS=0
    wait "$HOST_PID" || STATUS=$?
    HOST_PID=""
}
