#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scans one fixture tree with the Linux report tool and with the Windows one
# under Wine and compares what they print: the same sizes, counts, order and
# records, the Windows paths (Z:\...) read as the Linux ones. Both walks get
# their listings sorted by name, so the order compared is the walk's own.
#   compare-scan-report.sh LINUX_TOOL WINDOWS_TOOL WINE_RUN
set -euo pipefail
linux_tool="$1"
windows_tool="$2"
wine_run="$3"

work="$(mktemp -d /tmp/kestrune-report-XXXXXX)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/Docs/Sub" "$tree/Music" "$tree/Empty" "$tree/Photos 2024/été"
printf '%s' "hello" >"$tree/readme.txt"
head -c 70000 /dev/zero >"$tree/Docs/report.pdf"
head -c 1234 /dev/zero >"$tree/Docs/Sub/notes.txt"
head -c 4000000 /dev/zero >"$tree/Music/song.mp3"
head -c 5000 /dev/zero >"$tree/Music/cover.JPG"
head -c 321 /dev/zero >"$tree/Photos 2024/été/x.tar.gz"
for i in $(seq 1 25); do
    head -c $((i * 100)) /dev/zero >"$tree/Docs/file$i.log"
done
touch -a -d '2024-01-04 09:05:03' "$tree/readme.txt"

# Sorted listings: Wine lists a Linux folder in an order of its own.
"$linux_tool" --sorted "$tree" >"$work/linux.json"
KESTRUNE_WINE_PLAIN=1 "$wine_run" "$windows_tool" --sorted "$(printf 'Z:%s' "$tree" | tr / '\\')" >"$work/windows.raw"
# JSON writes a backslash as two.
tr -d '\r' <"$work/windows.raw" | sed 's|Z:\\\\|/|g; s|\\\\|/|g' >"$work/windows.json"
# A folder's size on disk counts its own blocks on Linux; Wine lists folders
# with none. The rows' sizes on disk are compared without them: a file's are
# the same on both (the Unix blocks), and so are the files' lists.
for side in linux windows; do
    sed -E '/"rows"/,/^  \],/ s/"sizeOnDisk":[0-9]+,//' "$work/$side.json" >"$work/$side.cmp"
done

if ! grep -q '"rows"' "$work/linux.json"; then
    echo "the Linux tool printed no rows" >&2
    exit 1
fi
if ! diff -u "$work/linux.cmp" "$work/windows.cmp"; then
    echo "the Windows scan differs from the Linux one" >&2
    exit 1
fi
# Saved by the Windows tool and opened by it again, the scan shows the same.
KESTRUNE_WINE_PLAIN=1 "$wine_run" "$windows_tool" --sorted --round-trip "$(printf 'Z:%s' "$tree" | tr / '\\')" \
    >"$work/windows-reopened.raw"
if ! cmp -s "$work/windows.raw" "$work/windows-reopened.raw"; then
    diff -u "$work/windows.raw" "$work/windows-reopened.raw" | head -40
    echo "the Windows scan saved and opened again differs from the scan" >&2
    exit 1
fi
echo "same result on both, and after a save and open on Windows: $(grep -c '"path"' "$work/linux.json") rows"
