#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing Kestrune needs (Debian packages) and builds
# it into build/ (KESTRUNE_BUILD_DIR). Safe to run again: it installs only what
# is missing and rebuilds only what changed. Sourced by run.sh and test.sh; the
# array KESTRUNE_CMAKE_ARGS, when set, adds to the configure arguments.
set -euo pipefail

KESTRUNE_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTRUNE_BUILD_DIR="${KESTRUNE_BUILD_DIR:-$KESTRUNE_SOURCE_DIR/build}"

packages=(
    g++ cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libsqlite3-dev libjemalloc-dev libblkid-dev
    xvfb xauth fonts-dejavu-core
    desktop-file-utils dpkg-dev
    gdu ncdu
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

source "$KESTRUNE_SOURCE_DIR/scripts/compiler-cache.sh"
cmake -S "$KESTRUNE_SOURCE_DIR" -B "$KESTRUNE_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${KESTRUNE_CCACHE_LAUNCHER[@]}" "${KESTRUNE_CMAKE_ARGS[@]+"${KESTRUNE_CMAKE_ARGS[@]}"}" >/dev/null
cmake --build "$KESTRUNE_BUILD_DIR" --parallel "$(nproc)"
