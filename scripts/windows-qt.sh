#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the static Qt for Windows that the Windows build links, once, into a
# cache folder outside the checkout, and prints that folder. Later runs find it
# and only print it. The source is Debian's own qt6-base source package; the
# compilers are Debian's MinGW-w64 ones. Needs the packages windows-setup.sh
# installs (it calls this script).
#
#   scripts/windows-qt.sh            # build if missing, print the install folder
#   KESTRUNE_CACHE_DIR=DIR ...       # keep the cache somewhere else
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_root="${KESTRUNE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrune}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# The options are part of the cache key: a change here builds a new Qt beside
# the old one instead of reusing a tree built differently.
qt_options=(
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF
    # Debian's source drops the tablet header the windows plugin would include.
    -DFEATURE_tabletevent=OFF
    # With DirectWrite 3 on, 6.4.2 fails to link QWindowsDirectWriteFontDatabase.
    -DFEATURE_directwrite3=OFF
    # OpenGL stays on ("dynamic OpenGL"): without it the windows plugin does
    # not compile in 6.4.2.
    -DFEATURE_opengl=ON
)

toolchain_file="$source_dir/cmake/mingw-w64-x86_64.cmake"
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null | sed 's/+.*//; s/-.*//')"
if [ -z "$qt_version" ]; then
    echo "qt6-base-dev-tools is not installed: run scripts/windows-setup.sh" >&2
    exit 1
fi
key="$(printf '%s\n' "${qt_options[@]}" | cat - "$toolchain_file" | sha256sum | cut -c1-12)"
prefix="$cache_root/qt-$qt_version-mingw64-static-$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache_root/qt-build-$qt_version-$key"
mkdir -p "$work"
started=$(date +%s)

# Everything below goes to standard error, one line a stage and a progress line
# now and then while compiling; each stage's whole output is in a log in $work,
# which stays there after the build.
stage() {
    echo "Qt for Windows [$1/5]: $2" >&2
}
failed() {
    echo "Qt for Windows: $1 failed; the whole log is $2" >&2
    exit 1
}

echo "Building Qt $qt_version for Windows into $prefix (once, some minutes; later runs reuse it)" >&2

# The source package comes through apt, which needs a deb-src entry beside the
# deb ones; add one copied from the existing entries when there is none.
have_deb_src() {
    grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! ls "$work"/qt6-base_*.dsc >/dev/null 2>&1; then
    stage 1 "fetching Debian's qt6-base source package (log: $work/fetch.log)"
    : >"$work/fetch.log"
    if ! have_deb_src; then
        echo "Adding a deb-src entry for Debian's source packages" >&2
        src_file=/etc/apt/sources.list.d/kestrune-deb-src.sources
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
                "${sudo[@]}" tee "$src_file" >/dev/null
        else
            grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
                "${sudo[@]}" tee /etc/apt/sources.list.d/kestrune-deb-src.list >/dev/null
        fi
        "${sudo[@]}" apt-get update >>"$work/fetch.log" 2>&1 ||
            { tail -20 "$work/fetch.log" >&2; failed "apt-get update" "$work/fetch.log"; }
    fi
    (cd "$work" && apt-get source --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)") \
        >>"$work/fetch.log" 2>&1 ||
        { tail -20 "$work/fetch.log" >&2; failed "fetching the source package" "$work/fetch.log"; }
else
    stage 1 "the qt6-base source package is already in $work"
fi

if [ ! -d "$work/src" ]; then
    stage 2 "unpacking the source"
    rm -rf "$work/src.tmp"
    dpkg-source --no-check -x "$work"/qt6-base_*.dsc "$work/src.tmp" >"$work/unpack.log" 2>&1 ||
        { tail -20 "$work/unpack.log" >&2; failed "unpacking the source" "$work/unpack.log"; }
    mv "$work/src.tmp" "$work/src"
else
    stage 2 "the source is already unpacked in $work/src"
fi

stage 3 "configuring (log: $work/configure.log)"
cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log" >&2; failed "configuring" "$work/configure.log"; }

stage 4 "compiling on $(nproc) cores (log: $work/build.log)"
"$source_dir/scripts/build-progress.sh" "$work/build.log" "Qt for Windows [4/5]" \
    cmake --build "$work/build" --parallel "$(nproc)" >&2 ||
    { grep -m20 -B2 -A10 'error' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
      failed "compiling" "$work/build.log"; }

stage 5 "installing into $prefix (log: $work/install.log)"
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { tail -40 "$work/install.log" >&2; failed "installing" "$work/install.log"; }
touch "$prefix/.complete"
rm -rf "$work/build" "$work/src"
echo "Qt for Windows built in $(( $(date +%s) - started )) s; its logs stay in $work" >&2
echo "$prefix"
