#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Ninja build (ninja itself, or cmake --build of a Ninja build folder),
# keeps its whole output in LOG and prints instead, on standard output, a line
# now and then with the steps finished out of all: at every
# KESTRUNE_PROGRESS_PERCENT per cent (default 5), and when
# KESTRUNE_PROGRESS_SECONDS (default 10) have passed since the last line and
# steps have finished since. Exits with the build's status; on a failure it
# says where the log is.
#
#   scripts/build-progress.sh LOG LABEL COMMAND [ARGUMENTS...]
#   scripts/build-progress.sh build.log "Building Qt" cmake --build build --parallel 8
set -euo pipefail

if (($# < 3)); then
    echo "usage: $0 LOG LABEL COMMAND [ARGUMENTS...]" >&2
    exit 2
fi
log="$1"
label="$2"
shift 2
percent_step="${KESTRUNE_PROGRESS_PERCENT:-5}"
seconds_step="${KESTRUNE_PROGRESS_SECONDS:-10}"
started=$SECONDS

# Ninja starts each status line with this: %f is the steps finished, %t all
# of them. Without a terminal it prints one such line per step.
export NINJA_STATUS='[progress %f/%t] '

show_progress() {
    local seconds=$((SECONDS - started))
    printf '%s: %d/%d steps (%d%%), %d:%02d elapsed\n' "$label" "$1" "$2" $(($1 * 100 / $2)) \
        $((seconds / 60)) $((seconds % 60))
}

# Reads the build's output, copies every line to descriptor 3 (the log) and
# shows the progress.
follow() {
    local line finished=0 total=0 shown=-1 next_percent=0 shown_at=$SECONDS
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\n' "$line" >&3
        if [[ $line =~ ^\[progress\ ([0-9]+)/([0-9]+)\]\  ]] && ((BASH_REMATCH[2] > 0)); then
            finished=${BASH_REMATCH[1]}
            total=${BASH_REMATCH[2]}
            if ((finished * 100 >= next_percent * total ||
                (finished != shown && SECONDS - shown_at >= seconds_step))); then
                show_progress "$finished" "$total"
                shown=$finished
                shown_at=$SECONDS
                next_percent=$(((finished * 100 / total / percent_step + 1) * percent_step))
            fi
        fi
    done
    if ((total > 0 && finished != shown)); then
        show_progress "$finished" "$total"
    fi
}

status=0
"$@" 2>&1 </dev/null | follow 3>"$log" || status=${PIPESTATUS[0]}
if ((status != 0)); then
    echo "$label failed (exit status $status); the whole output is in $log" >&2
fi
exit "$status"
