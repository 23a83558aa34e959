#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer under Wine: made with CPack's NSIS generator, installed
# silently, the installed program started (the window test), then uninstalled
# silently: the program's files and Start-menu entry go, the user's settings stay.
#   run-windows-installer.sh BUILD_DIR WINE_RUN WINDOW_TEST
set -euo pipefail
build_dir="$1"
wine_run="$2"
window_test="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wine_do() { KESTRUNE_WINE_PLAIN=1 "$wine_run" "$@"; }

# The release installer's LZMA takes half a minute on one processor; the test's
# own is the same installer with the quicker zlib.
cpack -G NSIS -D CPACK_NSIS_COMPRESSOR=zlib --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
installer="$(ls "$work"/kestrune-*-win64.exe)"
echo "made $(basename "$installer"), $(du -h "$installer" | cut -f1)"

wine_do wineboot -i >/dev/null 2>&1 || true
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Kestrune"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrune"

wine_do "$installer" /S
for _ in $(seq 300); do
    [ -f "$installed/kestrune.exe" ] && [ -f "$menu/Kestrune.lnk" ] && break
    sleep 0.1
done
for file in "$installed/kestrune.exe" "$installed/Uninstall.exe" "$menu/Kestrune.lnk"; do
    if [ ! -f "$file" ]; then
        echo "not installed: $file" >&2
        exit 1
    fi
done
echo "installed into Program Files with a Start-menu entry"

# The installed program starts, shows its window and keeps its settings (the
# rest of the window test is the build's own program's).
"$window_test" "$installed/kestrune.exe" "$wine_run" --first-start

wine_do 'C:\Program Files\Kestrune\Uninstall.exe' /S
# The uninstaller runs on from a copy of itself and returns at once.
for _ in $(seq 300); do
    [ ! -e "$installed" ] && [ ! -e "$menu" ] && break
    sleep 0.1
done
if [ -e "$installed" ] || [ -e "$menu" ]; then
    echo "left behind by the uninstaller:" >&2
    find "$installed" "$menu" >&2 2>/dev/null || true
    exit 1
fi
# A reg of Wine's on a busy machine sometimes answers nothing for a value
# that is there: asked again before the value counts as gone.
settings_kept=0
for _ in 1 2 3 4 5; do
    if wine_do reg query 'HKCU\Software\Kestrune' /v width >/dev/null 2>&1; then
        settings_kept=1
        break
    fi
    sleep 0.5
done
if [ "$settings_kept" = 0 ]; then
    echo "the uninstaller removed the user's settings" >&2
    exit 1
fi
echo "uninstalled: the program's files and menu entry are gone, the settings stay"
