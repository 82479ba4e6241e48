#!/usr/bin/env bash
# Takes the pictures of the dialogs for the documentation from the real
# program: ./zelvane setup (alone, and over a previewed frame) and
# ./zelvane about on a private Xvfb display.
#
#   tools/screenshots.sh            writes docs/setup-dialog.png, docs/setup-preview.png
#                                   and docs/about-box.png
#
# BUILD_DIR chooses the build, as for ./zelvane. Needs Xvfb, xdotool and
# ImageMagick's import.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR
# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

X11_KEY='HKCU\Software\Wine\X11 Driver'
WORK="$(mktemp -d)"
HOST_PID=""

say() { printf 'screenshots: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || die "$tool is missing (Debian packages xvfb, xdotool, imagemagick)"
done

cleanup() {
    close_host
    wine reg delete "$X11_KEY" /v Managed /f </dev/null >/dev/null 2>&1 || true
    stop_display
    rm -rf "$WORK"
}
trap cleanup EXIT

# Runs ./zelvane with the arguments in a process group of its own, so that
# ending it reaches the Wine program under the script.
start_host() {
    setsid "$ROOT/zelvane" "$@" </dev/null >"$WORK/host.out" 2>&1 &
    HOST_PID=$!
}

# Ends the program, which saves nothing unless OK is pressed. A key sent
# with xdotool instead could reach the next program's window as well.
close_host() {
    [ -n "$HOST_PID" ] || return 0
    kill -- "-$HOST_PID" 2>/dev/null || true
    wait "$HOST_PID" 2>/dev/null || true
    HOST_PID=""
}

# Waits for the window, lets it paint, and writes its picture.
# Without the time they were made, pictures of unchanged windows are the
# same files, and git sees no change.
UNDATED="-define png:exclude-chunks=date,time"

shoot() {
    local title="$1" output="$2" window
    timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null ||
        die "no window \"$title\" appeared: $(cat "$WORK/host.out")"
    # Wine may replace a window's X window while it opens: take the one
    # shown once it has settled and painted.
    sleep 1
    window="$(xdotool search --onlyvisible --name "^$title\$" | tail -n 1)"
    [ -n "$window" ] || die "the window \"$title\" closed: $(cat "$WORK/host.out")"
    timeout 30 import -window "$window" $UNDATED "$output" || die "could not take the picture of \"$title\""
    say "wrote ${output#"$ROOT"/}"
}

# A scene that shows every part of the dialog: object channel 2, a user
# colour of #FF8020, threshold 180 and size 12.
write_scene() {
    cat >"$1" <<'EOF'
{"format": "zelvane-scene", "version": 1,
 "settings": "64000000EB03000002000000000000000000344300004041FFFFFF80FF20FFFFED030000",
 "tracks": [
  {"name": "Color", "id": [1, 16], "value": [1.0, 0.502, 0.126], "keys": []},
  {"name": "Threshold", "id": [2, 32], "value": 180.0, "keys": []},
  {"name": "Size", "id": [3, 48], "value": 12.0, "keys": []}]}
EOF
}

"$ROOT/zelvane" build
start_display 150 199 || die "could not start Xvfb"
# Without a window manager Wine draws the title bars itself only for windows
# it does not hand to a manager.
wine reg add "$X11_KEY" /v Managed /d N /f </dev/null >/dev/null 2>&1 || die "cannot set up the Wine prefix"
mkdir -p "$ROOT/docs"

write_scene "$WORK/scene.json"
start_host setup --scene "$WORK/scene.json"
shoot "Zelvane Control" "$ROOT/docs/setup-dialog.png"
close_host

start_host about
shoot "About Zelvane Image Filter" "$ROOT/docs/about-box.png"
close_host

# The sample frame previewed: the dialog moved beside the main window, as a
# person would drag it, and the picture of the three windows together.
wine "$BUILD_DIR/bin/zelvane-sample.exe" "$WORK" </dev/null >/dev/null 2>&1 || die "could not make the sample frame"
start_host setup --scene "$WORK/scene.json" --preview "$WORK/sample.png" --object-map "$WORK/sample-object.png"
timeout 60 xdotool search --sync --onlyvisible --name "^Zelvane Control\$" >/dev/null ||
    die "no setup dialog appeared: $(cat "$WORK/host.out")"
sleep 1
dialog="$(xdotool search --onlyvisible --name "^Zelvane Control\$" | tail -n 1)"
main="$(xdotool search --onlyvisible --name "^Zelvane Host\$" | tail -n 1)"
time_window="$(xdotool search --onlyvisible --name "^Time\$" | tail -n 1)"
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y main_width=$WIDTH main_height=$HEIGHT
xdotool windowmove "$dialog" $((main_x + main_width + 8)) "$main_y"
xdotool windowmove "$time_window" "$main_x" $((main_y + main_height + 40))
sleep 3  # the preview renders the frame
timeout 30 import -window root "$WORK/screen.png" || die "could not take the picture of the screen"
right=0 bottom=0
for window in "$main" "$dialog" "$time_window"; do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ $((X + WIDTH)) -gt "$right" ] && right=$((X + WIDTH))
    [ $((Y + HEIGHT)) -gt "$bottom" ] && bottom=$((Y + HEIGHT))
done
# Title bars lie above the windows' client areas.
left=$((main_x - 8)) top=$((main_y - 32))
convert "$WORK/screen.png" -crop "$((right - left + 8))x$((bottom - top + 8))+$left+$top" +repage $UNDATED \
    "$ROOT/docs/setup-preview.png" || die "could not crop the picture of the screen"
say "wrote docs/setup-preview.png"
close_host
