#!/usr/bin/env bash
# The converter as a person uses it, in a real window on a virtual display:
# look at the first screen, open the dialog with the space bar and with the
# choose button, type a video's path, pick rate 0, convert to both formats, and
# leave with Escape. Both movies must equal the encoders' own output for the
# same frames.
# Usage (on a display, e.g. through tools/with-xvfb): app_e2e.sh CONVERTER ENCODE_RAW
set -euo pipefail
converter=$1
encode_raw=$2

work=$(mktemp -d /tmp/converter-e2e-XXXXXX)
# Keep GTK away from any user session: no accessibility or session bus,
# settings in memory, recent files in the scratch directory.
export NO_AT_BRIDGE=1 GTK_A11Y=none DBUS_SESSION_BUS_ADDRESS=disabled: GSETTINGS_BACKEND=memory
export XDG_DATA_HOME="$work/xdg"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
    echo "FAIL: $*"
    echo "--- converter console:"
    cat "$work/console.log" 2>/dev/null | tail -40 || true
    exit 1
}

# Waits up to $1 seconds for a command to succeed.
wait_for() {
    local seconds=$1; shift
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

# Screenshots are of the whole screen: without a window manager the window
# may sit partly off screen. ox, oy: where the window's pixel (0, 0) lies.
shot() {
    import -window root "$1"
    ox=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
    oy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
}

# Colour of the window's pixel (x, y) in a screenshot, as rrggbb.
pixel() { convert "$1" -format "%[hex:u.p{$(($2 + ox)),$(($3 + oy))}]" info: | cut -c1-6 | tr A-F a-f; }

expect_pixel() {
    local got
    got=$(pixel "$1" "$2" "$3")
    [ "$got" = "$4" ] || fail "$5: pixel ($2, $3) is $got, expected $4"
}

# Some black in the text cell from (x, y-11) to (x+8*len, y+3).
expect_text() {
    local file=$1 x=$2 y=$3 len=$4 what=$5 dark
    dark=$(convert "$file" -crop "$((8 * len))x14+$((x + ox))+$((y - 11 + oy))" +repage -format "%[fx:minima.r]" info:)
    [ "$dark" = "0" ] || fail "$what: no black text at ($x, $y)"
}

expect_no_text() {
    local file=$1 x=$2 y=$3 len=$4 what=$5 dark
    dark=$(convert "$file" -crop "$((8 * len))x14+$((x + ox))+$((y - 11 + oy))" +repage -format "%[fx:minima.r]" info:)
    [ "$dark" != "0" ] || fail "$what: unexpected text at ($x, $y)"
}

# Two lossless videos whose frames are known byte for byte.
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 8 \
       -f rawvideo -pix_fmt rgb24 small.rgb
ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt rgb24 -s 320x240 -r 25 -i small.rgb \
       -c:v ffv1 -pix_fmt bgr0 small.avi
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 17 \
       -f rawvideo -pix_fmt rgb24 wide.rgb
ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt rgb24 -s 640x360 -r 25 -i wide.rgb \
       -c:v ffv1 -pix_fmt bgr0 wide.AVI
mkdir direct
(cd direct && "$encode_raw" 18 0 small.avi ../small.rgb >/dev/null && "$encode_raw" 19 0 wide.AVI ../wide.rgb >/dev/null)

"$converter" >console.log 2>&1 &
pid=$!
title="Velmo conversion tool - v 1.02"
wait_for 20 xdotool search --name "^${title}\$" || fail "no window titled '$title'"
window=$(xdotool search --name "^${title}\$" | head -1)
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "660x200" ] || fail "window is $geometry, expected 660x200"
sleep 1

# The first screen: choose button, both column labels, rate box 2 selected.
shot first.png
expect_pixel first.png 12 12 bbbbbb "choose button"
expect_text first.png 20 26 19 "choose a video file"
expect_text first.png 220 30 4 "MV18 label"
expect_text first.png 440 30 4 "MV19 label"
expect_pixel first.png 300 14 ffffff "no MV18 button before a video"
expect_pixel first.png 52 82 bbbbbb "rate box 2 selected"
for i in 0 1 3 9; do
    expect_pixel first.png $((12 + 20 * i)) 82 808080 "rate box $i"
done
expect_pixel first.png 29 90 ffffff "gap between rate boxes"
expect_text first.png 10 180 72 "footnote"

# Types a path into the open-file dialog and accepts it. Keys typed before
# the chooser's location field shows are lost, and a Return that comes while
# it completes the path can go unheard: wait, and press Return until it closes.
choose() {
    wait_for 20 xdotool search --name "^Select a video file\$" || fail "the dialog did not open"
    sleep 0.5
    # Without a window manager the keyboard follows the pointer: put it on the dialog.
    local dialog
    dialog=$(xdotool search --name "^Select a video file\$" | head -1)
    xdotool mousemove --window "$dialog" 20 20
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key ctrl+l
    sleep 1
    xdotool type --delay 10 "$1"
    for _ in 1 2 3 4 5; do
        xdotool key Return
        wait_for 1 sh -c "! xdotool search --name '^Select a video file\$'" && return 0
    done
    fail "the dialog stayed open"
}

# The space bar opens the dialog; the video is accepted and the buttons show.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 330 150
xdotool key space
choose "$work/small.avi"
sleep 1
shot loaded.png
expect_pixel loaded.png 300 14 bbbbbb "MV18 button"
expect_pixel loaded.png 520 14 bbbbbb "MV19 button"
expect_text loaded.png 230 26 17 "compress as .mv18"
expect_no_text loaded.png 220 30 1 "no MV18 label under the button"
expect_no_text loaded.png 440 30 1 "no MV19 label under the button"

# Rate 0, then MV18.
xdotool mousemove --window "$window" 15 90 click 1
sleep 0.5
shot rate0.png
expect_pixel rate0.png 12 82 bbbbbb "rate box 0 selected"
expect_pixel rate0.png 52 82 808080 "rate box 2 no longer selected"
xdotool mousemove --window "$window" 300 20 click 1
wait_for 120 grep -q "FIN ecriture Fichier MV18" console.log || fail "the MV18 conversion did not finish"
for i in 0 7; do
    grep -qxF -- "- - - $i  8 " console.log || fail "no progress line for frame $i"
done
cmp small.mv18 direct/small.mv18 || fail "small.mv18 differs from the encoder's own output"

# The choose button opens the dialog too; then MV19.
xdotool mousemove --window "$window" 100 20 click 1
choose "$work/wide.AVI"
sleep 0.5
xdotool mousemove --window "$window" 520 20 click 1
wait_for 300 grep -q -- "- - - END" console.log || fail "the MV19 conversion did not finish"
grep -qxF -- "- - - 16  17 " console.log || fail "no progress line for frame 16"
cmp wide.mv19 direct/wide.mv19 || fail "wide.mv19 differs from the encoder's own output"

# Escape ends the program with status 0.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
status=0
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the program"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after Escape"
echo "end-to-end: 1 passed, 0 failed"
