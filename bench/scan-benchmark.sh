#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scan benchmark: the scan worker (model building included), single-threaded and
# prefetching, next to `du -s --apparent-size -B1`, `find -printf '%s'`,
# `gdu -n -p`, `diskus` and `pdu` on the same tree, in one run, plus the
# worker's peak memory per folder row and the walk over listings already in
# memory (once, after the runs).
# Every other run takes the tools in the opposite order, since a virtual disk
# that throttles bursts would otherwise always slow down the last ones.
#
#   scan-benchmark.sh [--tree DIR] [--folders N] [--files N] [--runs N] [--tools DIR]
#                     [--threads N] [--cold]
#
# Without --tree it makes (once, then reuses) a tree of N folders and M files
# (default 100000 and 900000: 1,000,000 entries) under /tmp. --tree takes an
# existing folder as it is. --tools is the build's bench folder (default: the
# folder of this script when it holds the tools, else build/bench). --threads
# gives the prefetching worker's thread count (default: the program's choice).
# --cold drops the page, inode and dentry caches (sync; echo 3 >
# /proc/sys/vm/drop_caches) before every single run; that needs root, and the
# script says so and measures warm when it is not permitted.
# gdu comes from the Debian package gdu (apt-get install gdu); diskus and pdu
# (parallel-disk-usage) are the parallel walkers to beat, built separately and
# found on PATH. Each one missing is left out with a message; none is ever
# installed or built by this script.
set -euo pipefail

folders=100000
files=900000
runs=3
tree=""
tools=""
threads=""
cold=0
while [ $# -gt 0 ]; do
    case "$1" in
        --tree) tree="$2"; shift 2 ;;
        --folders) folders="$2"; shift 2 ;;
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --tools) tools="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --cold) cold=1; shift ;;
        -h|--help) sed -n '3,25p' "$0"; exit 0 ;;
        *) echo "scan-benchmark.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "$tools" ]; then
    if [ -x "$here/kestrune-scan-report" ]; then tools="$here"; else tools="$(pwd)/build/bench"; fi
fi
report="$tools/kestrune-scan-report"
maketree="$tools/kestrune-make-tree"
for tool in "$report" "$maketree"; do
    if [ ! -x "$tool" ]; then
        echo "scan-benchmark.sh: $tool is missing; build the targets kestrune-scan-report and kestrune-make-tree" >&2
        exit 1
    fi
done
have_gdu=0
if command -v gdu >/dev/null 2>&1; then
    have_gdu=1
else
    echo "gdu not found (Debian package gdu): its column is left out"
fi
have_diskus=0
if command -v diskus >/dev/null 2>&1; then
    have_diskus=1
else
    echo "diskus not found on PATH: its column is left out"
fi
have_pdu=0
if command -v pdu >/dev/null 2>&1; then
    have_pdu=1
else
    echo "pdu (parallel-disk-usage) not found on PATH: its column is left out"
fi

if [ -z "$tree" ]; then
    tree="/tmp/kestrune-bench-tree-$folders-$files"
    if [ ! -e "$tree.done" ]; then
        rm -rf "$tree"
        echo "making $tree ($folders folders, $files files) ..."
        start=$(date +%s.%N)
        "$maketree" "$tree" "$folders" "$files"
        touch "$tree.done"
        echo "made in $(echo "$(date +%s.%N) - $start" | bc) s"
    fi
fi
[ -d "$tree" ] || { echo "scan-benchmark.sh: $tree is not a folder" >&2; exit 1; }

mode="warm"
if [ "$cold" = 1 ]; then
    if sync && { echo 3 > /proc/sys/vm/drop_caches; } 2>/dev/null; then
        mode="cold (caches dropped before every run)"
    else
        echo "dropping the caches is not permitted here (needs root and a writable /proc/sys/vm/drop_caches): measuring warm"
        cold=0
    fi
fi
drop_caches() {
    if [ "$cold" = 1 ]; then
        sync
        echo 3 > /proc/sys/vm/drop_caches
    fi
}

# Seconds taken by a command, its output thrown away.
seconds() {
    local start end
    drop_caches
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
ratio() { echo "$1 / $2" | bc -l; }

echo "tree: $tree, $mode"
if [ "$cold" = 0 ]; then
    echo "warming the caches ..."
    du -s --apparent-size -B1 "$tree" >/dev/null
    "$report" --stats --threads 0 "$tree" >/dev/null
fi

prefetch_args=()
[ -n "$threads" ] && prefetch_args=(--threads "$threads")
du_times=(); find_times=(); gdu_times=(); diskus_times=(); pdu_times=(); single_times=(); prefetch_times=(); process_times=()
single_stats=""; prefetch_stats=""
run_du() { du_times+=("$(seconds du -s --apparent-size -B1 "$tree")"); }
run_find() { find_times+=("$(seconds find "$tree" -printf '%s\n')"); }
run_gdu() { [ "$have_gdu" = 1 ] && gdu_times+=("$(seconds gdu -n -p "$tree")"); return 0; }
run_diskus() { [ "$have_diskus" = 1 ] && diskus_times+=("$(seconds diskus "$tree")"); return 0; }
run_pdu() { [ "$have_pdu" = 1 ] && pdu_times+=("$(seconds pdu "$tree")"); return 0; }
run_single() {
    drop_caches
    single_stats="$("$report" --stats --threads 0 "$tree")"
    single_times+=("$(field "$single_stats" seconds)")
}
run_prefetch() {
    local start end
    drop_caches
    start=$(date +%s%N)
    prefetch_stats="$("$report" --stats "${prefetch_args[@]}" "$tree")"
    end=$(date +%s%N)
    process_times+=("$(echo "scale=3; ($end - $start) / 1000000000" | bc)")
    prefetch_times+=("$(field "$prefetch_stats" seconds)")
}
# Every other run goes through the tools in the opposite order, so that none
# always runs after the others have worn down a disk that throttles bursts.
order=(run_du run_find run_gdu run_diskus run_pdu run_single run_prefetch)
for ((run = 1; run <= runs; ++run)); do
    if ((run % 2 == 1)); then
        for step in "${order[@]}"; do "$step"; done
    else
        for ((i = ${#order[@]} - 1; i >= 0; --i)); do "${order[i]}"; done
    fi
    peers="${gdu_times:+, gdu ${gdu_times[-1]} s}${diskus_times:+, diskus ${diskus_times[-1]} s}"
    peers+="${pdu_times:+, pdu ${pdu_times[-1]} s}"
    echo "run $run: du ${du_times[-1]} s, find ${find_times[-1]} s$peers," \
         "single-threaded worker ${single_times[-1]} s, prefetching worker ${prefetch_times[-1]} s" \
         "(process ${process_times[-1]} s)"
done

# The walk alone, over listings recorded beforehand: what is left when listing costs nothing.
replay_stats="$("$report" --stats --replay "$tree")"

du_s=$(median "${du_times[@]}")
find_s=$(median "${find_times[@]}")
single_s=$(median "${single_times[@]}")
prefetch_s=$(median "${prefetch_times[@]}")
process_s=$(median "${process_times[@]}")
entries=$(field "$prefetch_stats" entries)
echo
echo "median of $runs runs, $mode, on $entries entries, $(field "$prefetch_stats" folder_rows) folder rows:"
printf '  du -s --apparent-size -B1               %8.3f s\n' "$du_s"
printf "  find -printf '%%s'                       %8.3f s   = %.2f x du\n" "$find_s" "$(ratio "$find_s" "$du_s")"
if [ "$have_gdu" = 1 ]; then
    gdu_s=$(median "${gdu_times[@]}")
    printf '  gdu -n -p                               %8.3f s   = %.2f x du\n' "$gdu_s" "$(ratio "$gdu_s" "$du_s")"
fi
if [ "$have_diskus" = 1 ]; then
    diskus_s=$(median "${diskus_times[@]}")
    printf '  diskus                                  %8.3f s   = %.2f x du\n' "$diskus_s" "$(ratio "$diskus_s" "$du_s")"
fi
if [ "$have_pdu" = 1 ]; then
    pdu_s=$(median "${pdu_times[@]}")
    printf '  pdu                                     %8.3f s   = %.2f x du\n' "$pdu_s" "$(ratio "$pdu_s" "$du_s")"
fi
printf '  worker, single-threaded (walk + report) %8.3f s   = %.2f x du\n' "$single_s" "$(ratio "$single_s" "$du_s")"
# The program's own choice runs the fewest threads at first and lets more run while they wait.
threads_run="$(field "$prefetch_stats" threads)"
most_threads="$(field "$prefetch_stats" most_threads)"
[ -n "$most_threads" ] && [ "$most_threads" != "$threads_run" ] && threads_run="$threads_run-$most_threads"
printf '  worker, prefetching, %5s threads      %8.3f s   = %.2f x du, %.2f x single-threaded%s, %.0f entries/s\n' \
    "$threads_run" "$prefetch_s" "$(ratio "$prefetch_s" "$du_s")" "$(ratio "$prefetch_s" "$single_s")" \
    "$([ "$have_gdu" = 1 ] && printf ', %.2f x gdu' "$(ratio "$prefetch_s" "$gdu_s")")" "$(ratio "$entries" "$prefetch_s")"
# diskus and pdu are whole processes too: they compare with the process.
printf '  prefetching process (start-up, exit)    %8.3f s   = %.2f x du%s%s\n' "$process_s" "$(ratio "$process_s" "$du_s")" \
    "$([ "$have_diskus" = 1 ] && printf ', %.2f x diskus' "$(ratio "$process_s" "$diskus_s")")" \
    "$([ "$have_pdu" = 1 ] && printf ', %.2f x pdu' "$(ratio "$process_s" "$pdu_s")")"
replay_s=$(field "$replay_stats" seconds)
printf '  walk over listings in memory (replay)   %8.3f s   = %.2f x du, %.2f of the prefetching worker\n' \
    "$replay_s" "$(ratio "$replay_s" "$du_s")" "$(ratio "$replay_s" "$prefetch_s")"
echo "  the walk's own processor time (last run): single-threaded $(field "$single_stats" walk_cpu_seconds) s," \
     "prefetching $(field "$prefetch_stats" walk_cpu_seconds) s"
for which in single prefetch; do
    stats=$single_stats
    [ "$which" = prefetch ] && stats=$prefetch_stats
    echo "  peak RSS, $which: $(( $(field "$stats" peak_rss) / 1048576 )) MiB," \
         "$(field "$stats" rss_bytes_per_folder_row) bytes per folder row, $(field "$stats" rss_bytes_per_entry) bytes per entry"
done
