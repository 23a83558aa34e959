#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real kestrune.exe under Wine on an X server of its own: it starts with the
# windows platform, shows the home page, stores its geometry in the registry
# when asked to close, and comes back at the stored geometry next time; a
# recent folder on Z: clicked on the home page is scanned and moves to the
# front of the recent folders.
#   run-windows-window.sh KESTRUNE_EXE WINE_RUN
# With KESTRUNE_SCREENSHOT_DIR set, the home page and the scan's result are saved
# there as home-windows.png and general-windows.png.
set -euo pipefail
program="$1"
wine_run="$2"

runtime="$(mktemp -d)"
xvfb_pid=""
# The prefix's desktop process draws on the display it was started with: none
# may be left from before this test's X server, nor outlive it.
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT
if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
fi

exec 3>"$runtime/display"
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$runtime/display" ] && break
    sleep 0.1
done
if [ ! -s "$runtime/display" ]; then
    echo "Xvfb could not start:" >&2
    cat "$runtime/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$runtime/display")"

wine_do() { KESTRUNE_WINE_PLAIN=1 "$wine_run" "$@"; }
key='HKCU\Software\Kestrune'

# The geometry of the program's window as the X server has it: WxH+X+Y.
window_geometry() {
    xwininfo -root -tree 2>/dev/null | awk '/"Kestrune": \("kestrune.exe"/ { print $(NF-1) }' | head -n1
}

start_and_wait() {
    wine_do "$program" >"$runtime/program.log" 2>&1 &
    program_pid=$!
    for _ in $(seq 600); do
        geometry="$(window_geometry)"
        [ -n "$geometry" ] && return 0
        sleep 0.1
    done
    echo "the window did not appear" >&2
    cat "$runtime/program.log" >&2
    return 1
}

close_and_wait() {
    # Without /f taskkill sends the window WM_CLOSE, as its close button does.
    wine_do taskkill /im kestrune.exe >/dev/null 2>&1
    for _ in $(seq 300); do
        kill -0 "$program_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    echo "the program did not end after its window was closed" >&2
    return 1
}

# A stored value's data as reg prints it (a string with its spaces).
stored() {
    wine_do reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 \{1,\}REG_[A-Z_]* \{1,\}//p"
}

wine_do reg delete "$key" /f >/dev/null 2>&1 || true

# First start: the defaults, then the geometry stored on close.
start_and_wait
first="$geometry"
sleep 2   # let it paint before the picture
if [ -n "${KESTRUNE_SCREENSHOT_DIR:-}" ] && command -v import >/dev/null; then
    mkdir -p "$KESTRUNE_SCREENSHOT_DIR"
    import -window root -crop "$first" +repage "$KESTRUNE_SCREENSHOT_DIR/home-windows.png"
fi
close_and_wait
for name in posX posY width height; do
    value="$(stored "$name")"
    if [ -z "$value" ]; then
        echo "no $name stored in $key after the first close" >&2
        exit 1
    fi
done
echo "first start at $first; stored width $(stored width), height $(stored height)"

# Next start: the stored geometry comes back.
wine_do reg add "$key" /v posX /t REG_DWORD /d 150 /f >/dev/null
wine_do reg add "$key" /v posY /t REG_DWORD /d 120 /f >/dev/null
wine_do reg add "$key" /v width /t REG_DWORD /d 1200 /f >/dev/null
wine_do reg add "$key" /v height /t REG_DWORD /d 720 /f >/dev/null
start_and_wait
if [ "$geometry" != "1200x720+150+120" ]; then
    echo "restored at $geometry, stored 1200x720+150+120" >&2
    exit 1
fi

# A scan from the home page: the second recent folder, clicked where the list
# shows it in a window at this geometry.
fixture="$runtime/scan me"
mkdir -p "$fixture/Docs/Sub" "$fixture/Music"
head -c 700000 /dev/zero >"$fixture/Docs/report.pdf"
head -c 1234 /dev/zero >"$fixture/Docs/Sub/notes.txt"
head -c 4000000 /dev/zero >"$fixture/Music/song.mp3"
fixture_windows="$(printf 'Z:%s' "$fixture" | tr / '\\')"
other_windows="$(printf 'Z:%s' "$runtime/Docs elsewhere" | tr / '\\')"
mkdir -p "$runtime/Docs elsewhere"
close_and_wait
wine_do reg add "$key" /v RecentFile1 /t REG_SZ /d "$other_windows" /f >/dev/null
wine_do reg add "$key" /v RecentFile2 /t REG_SZ /d "$fixture_windows" /f >/dev/null
start_and_wait
# On a busy machine the list may not be filled when the window appears: a click
# that started no scan (the recent folders are unchanged) is made again.
for _ in 1 2 3 4 5; do
    sleep 2
    xdotool mousemove $((150 + 1030)) $((120 + 112)) click 1
    for _ in $(seq 100); do
        [ "$(stored RecentFile1)" = "$fixture_windows" ] && break 2
        sleep 0.1
    done
done
if [ "$(stored RecentFile1)" != "$fixture_windows" ]; then
    echo "the clicked recent folder did not become the first: $(stored RecentFile1)" >&2
    exit 1
fi
sleep 3   # the scan of a small tree, then its result on screen
if [ -n "${KESTRUNE_SCREENSHOT_DIR:-}" ] && command -v import >/dev/null; then
    import -window root -crop "$geometry" +repage "$KESTRUNE_SCREENSHOT_DIR/general-windows.png"
fi
echo "scanned $fixture_windows from the recent folders"
close_and_wait
if [ "$(stored width)" != 0x4b0 ] || [ "$(stored height)" != 0x2d0 ] || [ "$(stored posX)" != 0x96 ] \
    || [ "$(stored posY)" != 0x78 ]; then
    echo "the restored geometry was not stored back" >&2
    wine_do reg query "$key" >&2
    exit 1
fi
echo "restored at $geometry and stored again"
