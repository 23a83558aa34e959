#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the links the Windows file-operation tests delete and refuse: Wine
# cannot make links itself, so the Linux side does. make-fileops-link-fixture.sh FOLDER
set -euo pipefail
folder="$1"
rm -rf "$folder"
mkdir -p "$folder/outside/folder/inner" "$folder/withlinks/sub" "$folder/withfilelink"
printf alpha >"$folder/outside/folder/a.txt"
printf beta >"$folder/outside/folder/inner/b.txt"
printf 'binary\0data' >"$folder/outside/file.bin"
printf mine >"$folder/withlinks/real.txt"
ln -s "$folder/outside/folder" "$folder/withlinks/toFolder"
ln -s ../../outside/folder "$folder/withlinks/sub/toFolderRelative"
ln -s "$folder/outside/file.bin" "$folder/withlinks/toFile"
ln -s "$folder/outside/file.bin" "$folder/withfilelink/toFile"
# A link where the scan saw a folder; a link chosen itself; links offered to the Recycle Bin.
ln -s "$folder/outside/folder" "$folder/replaced"
ln -s "$folder/outside/folder" "$folder/linkitem"
ln -s "$folder/outside/folder" "$folder/trashlink"
ln -s "$folder/outside/file.bin" "$folder/trashfilelink"
