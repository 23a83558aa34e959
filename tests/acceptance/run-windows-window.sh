#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real kestrune.exe under Wine on an X server of its own, driven as a user
# drives it: it starts with the windows platform, shows the home page, stores
# its geometry in the registry when asked to close and comes back at it next
# time; the Special Folders tab shows the prefix's known folders; a recent
# folder on Z: and a folder picked in the shell's folder dialog are scanned,
# their General tab shows the fixture's total (and, for the first, the
# "Treemap" button and a treemap below the tree), Back leads home; the registry
# ends with the geometry and the picked folder first among the recent folders.
#   run-windows-window.sh KESTRUNE_EXE WINE_RUN [--first-start]
# With --first-start only the first start is made: the home page, the drives,
# the geometry stored on close (enough to show that an installed program runs).
# The window's texts are read from the screen (tesseract), as a user reads them.
# With KESTRUNE_SCREENSHOT_DIR set, the home page and a scan's result are saved
# there as home-windows.png and general-windows.png.
set -euo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
program="$1"
wine_run="$2"
first_start_only=""
[ "${3:-}" = --first-start ] && first_start_only=1

# A prefix of the test's own: its desktop process binds to this test's X server.
if [ -z "${WINEPREFIX:-}" ]; then
    echo "WINEPREFIX must name a Wine prefix for this test alone" >&2
    exit 1
fi
for tool in Xvfb xwininfo xdotool import convert tesseract; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is needed (scripts/windows-setup.sh installs it)" >&2
        exit 1
    fi
done

runtime="$(mktemp -d /tmp/kestrune-window-XXXXXX)"
xvfb_pid=""
# The prefix's desktop process draws on the display it was started with: none
# may be left from before this test's X server, nor outlive it.
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$runtime" "${picked_parent:-}"
}
trap cleanup EXIT
wineserver -k 2>/dev/null || true

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
if ! start_xvfb "$runtime"; then
    echo "Xvfb could not start (its log is above)" >&2
    exit 1
fi
# The readings' files, and the tools' own, stay out of the folders the dialog
# walks through.
scratch="$runtime/scratch"
mkdir -p "$scratch"
export TMPDIR="$scratch" MAGICK_TEMPORARY_PATH="$scratch"

wine_do() { KESTRUNE_WINE_PLAIN=1 "$wine_run" "$@"; }
key='HKCU\Software\Kestrune'
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
user_shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

fail() {
    echo "$*" >&2
    [ -n "${KESTRUNE_SCREENSHOT_DIR:-}" ] && import -window root "$KESTRUNE_SCREENSHOT_DIR/failed-windows.png"
    [ -s "$runtime/program.log" ] && cat "$runtime/program.log" >&2
    exit 1
}

# The geometry (WxH+X+Y) of the first viewable top-level window with this
# title, as the X server has it.
window_geometry() {
    xwininfo -root -tree 2>/dev/null |
        awk -v title="\"$1\": (\"kestrune.exe\"" 'index($0, title) { print $(NF-1) }' | head -n1
}

start_and_wait() {
    wine_do "$program" >"$runtime/program.log" 2>&1 &
    program_pid=$!
    for _ in $(seq 600); do
        geometry="$(window_geometry Kestrune)"
        [ -n "$geometry" ] && return 0
        sleep 0.1
    done
    fail "the window did not appear"
}

close_and_wait() {
    # Without /f taskkill sends the window WM_CLOSE, as its close button does.
    wine_do taskkill /im kestrune.exe >/dev/null 2>&1 || true
    for _ in $(seq 300); do
        kill -0 "$program_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "the program did not end after its window was closed"
}

# A stored value's data as reg prints it (a string with its spaces). On a
# busy machine a reg of Wine's sometimes answers nothing for a value that is
# there: it is asked again before the value counts as missing.
stored_in() {
    local data
    for _ in 1 2 3 4 5; do
        data="$(wine_do reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
            sed -n "s/^ *$2 \{1,\}REG_[A-Z_]* \{1,\}//p")"
        [ -n "$data" ] && break
        sleep 0.5
    done
    printf '%s\n' "$data"
}
stored() { stored_in "$key" "$1"; }

# The window's top left corner on the screen, from $geometry (WxH+X+Y), into
# the caller's x and y.
window_origin() {
    x="${geometry#*+}"
    y="${x#*+}"
    x="${x%%+*}"
}

# A part (WxH+X+Y) of the window at $geometry, taken off the screen, and its
# text read at an enlargement (percent): the window's small type is read far
# more reliably so, and a letter misread at one enlargement seldom is at another.
capture_part() {
    local x y
    window_origin
    local offset="${1#*+}"
    local size="${1%%+*}" dx="${offset%%+*}" dy="${offset#*+}"
    import -window root -crop "${size}+$((x + dx))+$((y + dy))" +repage "$scratch/part.png" 2>/dev/null ||
        convert -size 1x1 xc:white "$scratch/part.png"
}
read_part() {
    convert "$scratch/part.png" -resize "$1%" -colorspace Gray "$scratch/part-large.png"
    tesseract "$scratch/part-large.png" - --psm 6 2>/dev/null
}

# Compared as letters, digits, ":" and "\" alone, without case, the letters the
# reading confuses taken as one: it splits a path at "\" now and then, reads
# "I" for "l" and puts in a stray mark or two. A "!" or "|" is most often a
# misread "l" or "1", but now and then a mark of its own ("Local! Disk"), so
# the screen is also compared without them.
squeezed() { tr '[:upper:]' '[:lower:]' | tr '!|' 'll' | tr -cd 'a-z0-9:\\\\' | tr 'i1o' 'll0'; }
squeezed_unmarked() { tr -d '!|' | squeezed; }

# The first of the texts that $screen lacks, or nothing.
first_missing() {
    local wanted
    for text in "$@"; do
        wanted="$(printf '%s' "$text" | squeezed)"
        if ! printf '%s' "$screen" | squeezed | grep -qF -- "$wanted" &&
            ! printf '%s' "$screen" | squeezed_unmarked | grep -qF -- "$wanted"; then
            printf '%s' "$text"
            return
        fi
    done
}

# True once the caller's deadline has passed, after saying what it waited
# for and what the screen read last.
gave_up() {
    ((SECONDS >= deadline)) || return 1
    echo "$1; the screen read:" >&2
    printf '%s\n' "$screen" >&2
}

# Waits until the part of the window shows every one of the texts; $screen
# keeps the last reading.
wait_for_texts() {
    local part="$1" deadline=$((SECONDS + $2))
    shift 2
    while :; do
        capture_part "$part"
        screen="$(read_part 300)"
        local missing
        missing="$(first_missing "$@")"
        if [ -n "$missing" ]; then
            screen+=$'\n'"$(read_part 400)"
            missing="$(first_missing "$@")"
        fi
        [ -z "$missing" ] && return 0
        gave_up "not shown: $missing" && return 1
        sleep 0.5
    done
}

# The parts of a 1200x720 window that the test reads and clicks.
toolbar_part=450x30+5+8
tabs_page_part=935x620+10+68
results_tree_part=820x200+12+115
treemap_button_part=220x34+180+76
treemap_part=800x120+20+480
click_at() {
    local x y
    window_origin
    xdotool mousemove $((x + $1)) $((y + $2)) click 1
}

# The General tab's first row: the scanned folder, its size, file and folder
# counts. A "1" read as "l" or "|" still counts.
wait_for_total() {
    local name="$1" size="$2" files="$3" folders="$4" deadline=$((SECONDS + $5))
    local pattern="$name +$size +$files +$folders( |$)"
    while :; do
        capture_part "$results_tree_part"
        for scale in 300 400; do
            screen="$(read_part "$scale")"
            printf '%s\n' "$screen" | tr 'lI|' '111' | grep -qE -- "$pattern" && return 0
        done
        gave_up "the General tab did not show $name with $size, $files files, $folders folders" && return 1
        sleep 0.5
    done
}

wine_do reg delete "$key" /f >/dev/null 2>&1 || true

# The folder dialog starts in Documents, and Wine's Documents is a link to the
# Linux home, far too big to scan here: the prefix's Documents becomes the
# folder this test picks. It is on the prefix's C:, whose few folders Wine's
# dialog walks at once; on a busy machine its walk of Z: (all of "/") now and
# then stops at the drive before it reaches a start folder there.
drive_c="$WINEPREFIX/drive_c"
picked_parent="$(mktemp -d "$drive_c/kestrune-window-XXXXXX")"
picked="$picked_parent/picked here"
mkdir -p "$picked/Sub"
head -c 3000000 /dev/zero >"$picked/Sub/video.mkv"
head -c 1000 /dev/zero >"$picked/readme.txt"
picked_windows="C:\\${picked#"$drive_c/"}"
picked_windows="${picked_windows//\//\\}"
wine_do reg add "$user_shell_folders" /v Personal /t REG_EXPAND_SZ /d "$picked_windows" /f >/dev/null

# First start: the defaults (the layout's minimum may make the window larger),
# the home page with the fixed drives Wine has, C: and Z:; on close the
# geometry is stored.
start_and_wait
wait_for_texts "$toolbar_part" 60 "Select folder to scan" || fail "the home page was not shown"
wait_for_texts "$tabs_page_part" 30 "Local Disk (C:)" "Local Disk (Z:)" || fail "the drive tiles were not shown"
first="$(window_geometry Kestrune)"
first_size="${first%%+*}"
if [ "${first#*+}" != 100+100 ] || [ "${first_size%x*}" -lt 986 ] || [ "${first_size#*x}" -lt 513 ]; then
    fail "the first start at $first, not at 100,100 with at least 986x513"
fi
if [ -n "${KESTRUNE_SCREENSHOT_DIR:-}" ]; then
    mkdir -p "$KESTRUNE_SCREENSHOT_DIR"
    import -window root -crop "$first" +repage "$KESTRUNE_SCREENSHOT_DIR/home-windows.png"
fi
close_and_wait
[ "$(printf '%dx%d+%d+%d' "$(stored width)" "$(stored height)" "$(stored posX)" "$(stored posY)")" = "$first" ] ||
    fail "stored on the first close: $(stored width)x$(stored height)+$(stored posX)+$(stored posY), the window was $first"
echo "first start at $first, stored on close"
[ -n "$first_start_only" ] && exit 0

# Next start: the stored geometry comes back.
wine_do reg add "$key" /v posX /t REG_DWORD /d 150 /f >/dev/null
wine_do reg add "$key" /v posY /t REG_DWORD /d 120 /f >/dev/null
wine_do reg add "$key" /v width /t REG_DWORD /d 1200 /f >/dev/null
wine_do reg add "$key" /v height /t REG_DWORD /d 720 /f >/dev/null
fixture="$runtime/scan me"
mkdir -p "$fixture/Docs/Sub" "$fixture/Music"
head -c 700000 /dev/zero >"$fixture/Docs/report.pdf"
head -c 1234 /dev/zero >"$fixture/Docs/Sub/notes.txt"
head -c 4000000 /dev/zero >"$fixture/Music/song.mp3"
fixture_windows="$(printf 'Z:%s' "$fixture" | tr / '\\')"
other_windows="$(printf 'Z:%s' "$runtime/Docs elsewhere" | tr / '\\')"
mkdir -p "$runtime/Docs elsewhere"
wine_do reg add "$key" /v RecentFile1 /t REG_SZ /d "$other_windows" /f >/dev/null
wine_do reg add "$key" /v RecentFile2 /t REG_SZ /d "$fixture_windows" /f >/dev/null
start_and_wait
[ "$geometry" = "1200x720+150+120" ] || fail "restored at $geometry, stored 1200x720+150+120"
wait_for_texts "$toolbar_part" 60 "Select folder to scan" || fail "the home page was not shown"

# The Special Folders tab: the prefix's known folders, as its registry has them.
profile="$(wine_do cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')"
# The reading garbles the random part of the fixture's folder name, so
# Documents is checked up to it and from the folder's own name on.
special=('C:\kestrune-window-' '\picked here' "$(stored_in "$shell_folders" '{374DE290-123F-4565-9164-39C4925E467B}')"
    "$(stored_in "$shell_folders" 'My Music')" "$(stored_in "$shell_folders" 'My Pictures')"
    "$(stored_in "$shell_folders" 'My Videos')" "$profile")
for folder in "${special[@]}"; do
    [ -n "$folder" ] || fail "the prefix names no path for a known folder"
done
click_at 126 57
wait_for_texts "$tabs_page_part" 30 "${special[@]}" || fail "the Special Folders tab lacks a known folder"
echo "special folders shown: $picked_windows ${special[*]:2}"

# The General tab's treemap: its button beside "Open with File Explorer" (read
# on its own: on one line with that button, the reading leaves it out), and
# below the tree a picture of many colours where an empty page has one or two.
wait_for_treemap() {
    local deadline=$((SECONDS + $1)) colours=0
    wait_for_texts "$treemap_button_part" "$1" "Treemap" || return 1
    while :; do
        capture_part "$treemap_part"
        colours="$(convert "$scratch/part.png" -format %k info: 2>/dev/null || echo 0)"
        ((colours > 50)) && return 0
        screen="$colours colours"
        gave_up "no treemap below the tree" && return 1
        sleep 0.5
    done
}

# A scan from the recent folders: the second one, clicked where the list shows
# it. On a busy machine the list may not be filled when the window appears: a
# click that started no scan (the recent folders are unchanged) is made again.
for _ in 1 2 3 4 5; do
    click_at 1030 112
    for _ in $(seq 50); do
        [ "$(stored RecentFile1)" = "$fixture_windows" ] && break 2
        sleep 0.1
    done
done
[ "$(stored RecentFile1)" = "$fixture_windows" ] ||
    fail "the clicked recent folder did not become the first: $(stored RecentFile1)"
# 4,701,234 bytes in three files and three folders.
wait_for_total "scan ?me" "4\.48 MB" 3 3 60 || fail "no total of the recent folder's scan"
wait_for_treemap 30 || fail "the General tab shows no treemap"
if [ -n "${KESTRUNE_SCREENSHOT_DIR:-}" ]; then
    import -window root -crop "$geometry" +repage "$KESTRUNE_SCREENSHOT_DIR/general-windows.png"
fi
echo "scanned $fixture_windows from the recent folders: 4.48 MB, 3 files, 3 folders, and its treemap"
click_at 35 19
wait_for_texts "$toolbar_part" 30 "Select folder to scan" || fail "Back did not lead to the home page"

# A scan of the folder picked in the shell's own dialog: it opens with the start
# folder (Documents, here the folder to pick) selected, and OK picks it.
main_geometry="$geometry"
open_dialog() {
    geometry="$main_geometry"
    click_at 85 23
    dialog=""
    for _ in $(seq 300); do
        dialog="$(window_geometry 'Browse for Folder')"
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || fail "the folder dialog did not open"
    geometry="$dialog"
    local width="${dialog%%x*}" height="${dialog#*x}"
    height="${height%%+*}"
    folder_box="$((width - 90))x24+80+$((height - 70))"
}
at_start=""
for _ in 1 2 3; do
    open_dialog
    # The dialog's Folder box names the selected folder.
    if wait_for_texts "$folder_box" 15 "picked here"; then
        at_start=1
        break
    fi
    # On a busy machine Wine's dialog now and then stops short of the start
    # folder, at its drive. Cancel picks nothing and starts no scan; then the
    # dialog is opened again.
    xdotool key Escape
    for _ in $(seq 100); do
        [ -z "$(window_geometry 'Browse for Folder')" ] && break
        sleep 0.1
    done
    [ -z "$(window_geometry 'Browse for Folder')" ] || fail "Cancel did not close the folder dialog"
    [ "$(stored RecentFile1)" = "$fixture_windows" ] || fail "Cancel in the folder dialog started a scan"
done
[ -n "$at_start" ] || fail "the folder dialog did not open at the start folder"
# Enter is OK; it is pressed again only while the dialog is still open.
for _ in 1 2 3 4 5; do
    [ -n "$(window_geometry 'Browse for Folder')" ] && xdotool key Return
    for _ in $(seq 50); do
        [ "$(stored RecentFile1)" = "$picked_windows" ] && break 2
        sleep 0.1
    done
done
geometry="$main_geometry"
[ "$(stored RecentFile1)" = "$picked_windows" ] ||
    fail "the picked folder did not become the first recent folder: $(stored RecentFile1)"
# 3,001,000 bytes in two files and one folder.
wait_for_total "picked ?here" "2\.86 MB" 2 1 60 || fail "no total of the picked folder's scan"
echo "scanned $picked_windows picked in the folder dialog: 2.86 MB, 2 files, 1 folder"
click_at 35 19
wait_for_texts "$toolbar_part" 30 "Select folder to scan" || fail "Back did not lead to the home page"

close_and_wait
if [ "$(stored width)" != 0x4b0 ] || [ "$(stored height)" != 0x2d0 ] || [ "$(stored posX)" != 0x96 ] \
    || [ "$(stored posY)" != 0x78 ]; then
    wine_do reg query "$key" >&2
    fail "the restored geometry was not stored back"
fi
[ "$(stored RecentFile1)" = "$picked_windows" ] && [ "$(stored RecentFile2)" = "$fixture_windows" ] ||
    fail "the recent folders stored at the end: $(stored RecentFile1); $(stored RecentFile2)"
echo "restored at $geometry and stored again, with the recent folders"
