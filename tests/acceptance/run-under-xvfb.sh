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

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
if ! start_xvfb "$runtime"; then
    echo "SKIP: Xvfb could not start (its log is above)"
    exit 77
fi
export QT_QPA_PLATFORM=xcb
"$test_program" "$@"
