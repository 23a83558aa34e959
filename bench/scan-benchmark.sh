#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scan benchmark: the scan worker (model building included) next to
# `du -s --apparent-size -B1` and `find -printf '%s'` on the same warm tree, in
# one run, plus the worker's peak memory per folder row.
#
#   scan-benchmark.sh [--tree DIR] [--folders N] [--files N] [--runs N] [--tools DIR]
#
# Without --tree it makes (once, then reuses) a tree of N folders and M files
# (default 100000 and 900000: 1,000,000 entries) under /tmp. --tree takes an
# existing folder as it is. --tools is the build's bench folder (default: the
# folder of this script when it holds the tools, else build/bench).
set -euo pipefail

folders=100000
files=900000
runs=3
tree=""
tools=""
while [ $# -gt 0 ]; do
    case "$1" in
        --tree) tree="$2"; shift 2 ;;
        --folders) folders="$2"; shift 2 ;;
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --tools) tools="$2"; shift 2 ;;
        -h|--help) sed -n '3,12p' "$0"; exit 0 ;;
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

# Seconds taken by a command, its output thrown away.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "tree: $tree"
echo "warming the caches ..."
du -s --apparent-size -B1 "$tree" >/dev/null
"$report" --stats "$tree" >/dev/null

du_times=(); find_times=(); scan_times=(); worker_times=(); stats=""
for ((run = 1; run <= runs; ++run)); do
    du_times+=("$(seconds du -s --apparent-size -B1 "$tree")")
    find_times+=("$(seconds find "$tree" -printf '%s\n')")
    start=$(date +%s%N)
    line="$("$report" --stats "$tree")"
    end=$(date +%s%N)
    scan_times+=("$(echo "scale=3; ($end - $start) / 1000000000" | bc)")
    stats="$line"
    worker_times+=("$(printf '%s\n' "$line" | tr ' ' '\n' | sed -n 's/^seconds=//p')")
    echo "run $run: du ${du_times[-1]} s, find ${find_times[-1]} s, scan worker ${worker_times[-1]} s, scan process ${scan_times[-1]} s"
done

du_s=$(median "${du_times[@]}")
find_s=$(median "${find_times[@]}")
scan_s=$(median "${scan_times[@]}")
worker_s=$(median "${worker_times[@]}")
field() { printf '%s\n' "$stats" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
entries=$(field entries)
echo
echo "median of $runs runs on $entries entries, $(field folder_rows) folder rows:"
printf '  du -s --apparent-size -B1          %8.3f s\n' "$du_s"
printf "  find -printf '%%s'                  %8.3f s\n" "$find_s"
printf '  scan worker (walk + report)        %8.3f s   = %.2f x du, %.2f x find, %.0f entries/s\n' "$worker_s" \
    "$(echo "$worker_s / $du_s" | bc -l)" "$(echo "$worker_s / $find_s" | bc -l)" "$(echo "$entries / $worker_s" | bc -l)"
printf '  scan process (start-up, exit too)  %8.3f s   = %.2f x du\n' "$scan_s" "$(echo "$scan_s / $du_s" | bc -l)"
echo "  peak RSS $(( $(field peak_rss) / 1048576 )) MiB: $(field rss_bytes_per_folder_row) bytes per folder row, $(field rss_bytes_per_entry) bytes per entry"
