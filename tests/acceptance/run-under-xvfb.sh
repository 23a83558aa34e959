#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on the xcb platform under an X server of its own.
# Exits 77 (skipped) only when no X server can be started.
set -u
test_program="$1"
shift

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (Debian package xvfb); the real-window tests need it"
    exit 77
fi

runtime="$(mktemp -d)"
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$runtime"' EXIT

# -displayfd picks a free display number and reports it once the server is ready.
exec 3>"$runtime/display"
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$runtime/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$runtime/display" ]; then
    echo "SKIP: Xvfb could not start:"
    cat "$runtime/xvfb.log"
    exit 77
fi

export DISPLAY=":$(head -n1 "$runtime/display")"
export QT_QPA_PLATFORM=xcb
"$test_program" "$@"
