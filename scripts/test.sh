#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: the Linux suite, then the Windows suite
# (cross-built with MinGW-w64, run under Wine). Needs no display: widget tests
# use the offscreen platform and the window tests start their own X server.
#
#   scripts/test.sh                 # both suites
#   scripts/test.sh --linux-only    # the Linux suite alone, for a quick loop
#   scripts/test.sh -R tst_foo      # other arguments go to ctest, for both suites
set -euo pipefail

linux_only=0
ctest_args=()
for arg in "$@"; do
    if [ "$arg" = --linux-only ]; then
        linux_only=1
    else
        ctest_args+=("$arg")
    fi
done
set -- "${ctest_args[@]+"${ctest_args[@]}"}"

source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$KESTRUNE_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"

if ((linux_only)); then
    exit 0
fi
source "$(dirname "${BASH_SOURCE[0]}")/windows-setup.sh"
echo "Windows suite (under Wine):"
ctest --test-dir "$KESTRUNE_WINDOWS_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
