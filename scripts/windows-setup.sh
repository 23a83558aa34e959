#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the Windows build needs (Debian's MinGW-w64 compilers, Wine and
# NSIS), builds the static Windows Qt once into the cache (windows-qt.sh) and
# cross-builds Kestrune and its tests into build-windows/. Safe to run again:
# it installs only what is missing, reuses the cached Qt and rebuilds only what
# changed. Sourced by test.sh; run it on its own to build kestrune.exe.
set -euo pipefail

KESTRUNE_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTRUNE_WINDOWS_BUILD_DIR="${KESTRUNE_WINDOWS_BUILD_DIR:-$KESTRUNE_SOURCE_DIR/build-windows}"

windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 nsis ccache
    xvfb xauth x11-utils xdotool imagemagick tesseract-ocr tesseract-ocr-eng
    qt6-base-dev-tools dpkg-dev xz-utils cmake ninja-build
)

windows_missing=()
for package in "${windows_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        windows_missing+=("$package")
    fi
done
if ((${#windows_missing[@]})); then
    echo "Installing: ${windows_missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${windows_missing[@]}"
fi

KESTRUNE_WINDOWS_QT="$("$KESTRUNE_SOURCE_DIR/scripts/windows-qt.sh")"

source "$KESTRUNE_SOURCE_DIR/scripts/compiler-cache.sh"
cmake -S "$KESTRUNE_SOURCE_DIR" -B "$KESTRUNE_WINDOWS_BUILD_DIR" -G Ninja \
    "${KESTRUNE_CCACHE_LAUNCHER[@]}" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$KESTRUNE_SOURCE_DIR/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_TOOLCHAIN_FILE="$KESTRUNE_WINDOWS_QT/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$KESTRUNE_SOURCE_DIR/scripts/wine-run.sh" \
    -DKESTRUNE_LINUX_SCAN_REPORT="${KESTRUNE_BUILD_DIR:-$KESTRUNE_SOURCE_DIR/build}/bench/kestrune-scan-report" >/dev/null
cmake --build "$KESTRUNE_WINDOWS_BUILD_DIR" --parallel "$(nproc)"
