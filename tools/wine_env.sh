# The Wine environment and the private X display of every script here:
# sourced by ./zelvane, tools/demo.sh and tools/screenshots.sh, not run.
# Expects BUILD_DIR; WINEPREFIX may be set before, to use another prefix.

export WINEPREFIX="${WINEPREFIX:-$BUILD_DIR/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# A new prefix would otherwise offer to install Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="

XVFB_PID=""

# An Xvfb server on the first free display from FIRST to LAST; sets DISPLAY.
# -noreset: the server must not restart when one program closes its
# connection, or it drops the next program that is connecting.
start_display() {
    local first="$1" last="$2" display tries
    for display in $(seq "$first" "$last"); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
        XVFB_PID=$!
        for tries in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$display" ] && { export DISPLAY=":$display"; return 0; }
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    return 1
}

stop_display() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}
