#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test. Needs no display: widget tests use the
# offscreen platform and the window tests start their own X server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$KESTRUNE_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
