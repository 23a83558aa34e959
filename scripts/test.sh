#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: the Linux suite, then the Windows suite
# (cross-built with MinGW-w64, run under Wine). Needs no display: widget tests
# use the offscreen platform and the window tests start their own X server.
#
#   scripts/test.sh                 # both suites
#   scripts/test.sh --linux-only    # the Linux suite alone, for a quick loop
#   scripts/test.sh --tsan          # the Linux suite built with ThreadSanitizer
#   scripts/test.sh --asan          # the Linux suite built with AddressSanitizer and UBSan
#   scripts/test.sh -R tst_foo      # other arguments go to ctest, for both suites
set -euo pipefail

linux_only=0
tsan=0
asan=0
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --linux-only) linux_only=1 ;;
        --tsan) tsan=1 linux_only=1 ;;
        --asan) asan=1 linux_only=1 ;;
        *) ctest_args+=("$arg") ;;
    esac
done
set -- "${ctest_args[@]+"${ctest_args[@]}"}"

if ((tsan)); then
    # A build of its own in build-tsan/ (KESTRUNE_TSAN_BUILD_DIR), instrumented
    # by ThreadSanitizer, which brings its own malloc: jemalloc is left out.
    # The first race a program meets ends it with exit code 66, so the test
    # fails. Debian's Qt is not instrumented, so the ordering it gives through
    # its own locks is not seen; scripts/tsan.supp names the reports known to
    # come from that alone. QProcess starts its children with a vfork()-like
    # clone(), after which ThreadSanitizer would refuse to start threads
    # (die_after_fork=0).
    scripts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    KESTRUNE_BUILD_DIR="${KESTRUNE_TSAN_BUILD_DIR:-$(dirname "$scripts_dir")/build-tsan}"
    KESTRUNE_CMAKE_ARGS=(
        -DKESTRUNE_USE_JEMALLOC=OFF
        -DCMAKE_CXX_FLAGS=-fsanitize=thread
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
        -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
    )
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 die_after_fork=0 \
suppressions=$scripts_dir/tsan.supp ${TSAN_OPTIONS:-}"
fi

if ((asan)); then
    # A build of its own in build-asan/ (KESTRUNE_ASAN_BUILD_DIR), instrumented
    # by AddressSanitizer and UndefinedBehaviorSanitizer (with the check of
    # floating-point to integer conversions, which GCC leaves out of
    # undefined); AddressSanitizer brings its own malloc, so jemalloc is left
    # out. std::vector marks its spare capacity for AddressSanitizer, and the
    # standard library checks its indexes, so a read past a vector's end is
    # seen even inside what it has allocated. The first report ends the
    # program with exit code 66, which none of ours uses, so the test fails
    # even where it runs a child it expects to fail. Leaks are looked for at
    # exit; scripts/lsan.supp names the ones known to come from Debian's Qt and
    # the libraries under it alone.
    scripts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
    KESTRUNE_BUILD_DIR="${KESTRUNE_ASAN_BUILD_DIR:-$(dirname "$scripts_dir")/build-asan}"
    sanitize=(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
    KESTRUNE_CMAKE_ARGS=(
        -DKESTRUNE_USE_JEMALLOC=OFF
        "-DCMAKE_CXX_FLAGS=${sanitize[*]} -D_GLIBCXX_SANITIZE_VECTOR=1 -D_GLIBCXX_ASSERTIONS"
        "-DCMAKE_EXE_LINKER_FLAGS=${sanitize[*]}"
        "-DCMAKE_SHARED_LINKER_FLAGS=${sanitize[*]}"
    )
    export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=1 detect_stack_use_after_return=1 \
check_initialization_order=1 ${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="halt_on_error=1 exitcode=66 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$scripts_dir/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
fi

source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$KESTRUNE_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"

if ((linux_only)); then
    exit 0
fi
source "$(dirname "${BASH_SOURCE[0]}")/windows-setup.sh"
echo "Windows suite (under Wine):"
ctest --test-dir "$KESTRUNE_WINDOWS_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
