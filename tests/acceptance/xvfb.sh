# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the real-window tests. start_xvfb DIR starts an X server of the
# test's own, with its files in DIR; it sets xvfb_pid and exports DISPLAY, or
# prints the server's log to standard error and returns 1 when none starts.
start_xvfb() {
    local dir="$1"
    # -displayfd picks a free display number and reports it once the server is ready.
    exec 3>"$dir/display"
    Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$dir/display")"
}
