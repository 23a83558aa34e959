#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one Windows test program under Wine, as CTest's emulator for the Windows
# build: wine-run.sh <program.exe> [arguments]. The prefix is the build's own
# (made on first use); a Qt Test program's output comes back through a file,
# since Wine does not hand it to a pipe.
set -euo pipefail

program="$1"
shift
build_dir="${KESTRUNE_WINDOWS_BUILD_DIR:-$(cd "$(dirname "$program")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG=-all
# Wine names Unix files in the locale's character set: under the C locale (a
# bare CI shell) a Windows program cannot create a name outside ASCII.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ ! -f "$WINEPREFIX/.kestrune-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.kestrune-ready" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.kestrune-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ "${KESTRUNE_WINE_PLAIN:-}" = 1 ]; then
    exec wine "$program" "$@"
fi

output="$(mktemp "${TMPDIR:-/tmp}/kestrune-wine-XXXXXX.txt")"
trap 'rm -f "$output"' EXIT
status=0
wine "$program" -o "Z:${output//\//\\},txt" "$@" </dev/null || status=$?
cat "$output"
exit "$status"
