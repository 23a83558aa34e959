#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the saved-scan fuzzer in build-fuzz/ (KESTRUNE_FUZZ_BUILD_DIR), gathers
# its seed corpus and runs it; arguments go to libFuzzer (README.md here).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${KESTRUNE_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKESTRUNE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel 6 --target kestrune-savedscan-fuzzer make-savedscan-seeds

corpus="$build_dir/savedscan-corpus"
artifacts="$build_dir/savedscan-artifacts"
mkdir -p "$corpus" "$artifacts"
cp "$source_dir"/tests/fuzz/seeds/*.json "$corpus/"
"$build_dir/tests/fuzz/make-savedscan-seeds" "$corpus" "$build_dir/savedscan-large"
if command -v ncdu >/dev/null; then
    # Small real exports, plain and extended, of folders of this source.
    ncdu -0 -o "$corpus/ncdu-scan.json" "$source_dir/scan" </dev/null
    ncdu -0 -e -o "$corpus/ncdu-extended.json" "$source_dir/tests/fuzz" </dev/null
    ncdu -0 --exclude '*.h' -o "$corpus/ncdu-excluded.json" "$source_dir/cmake" </dev/null
fi

# Known ASan/UBSan reports end the run; memory beyond 2 GB is a fault too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$artifacts"
exec "$build_dir/tests/fuzz/kestrune-savedscan-fuzzer" -dict="$source_dir/tests/fuzz/savedscan.dict" \
    -rss_limit_mb=2048 -timeout=20 -max_total_time=600 -jobs=4 -workers=4 -artifact_prefix="$artifacts/" \
    "$corpus" "$@"
