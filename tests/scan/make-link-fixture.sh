#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the tree of links the Windows enumeration test walks: Wine cannot make
# links itself, so the Linux side does. make-link-fixture.sh FOLDER
set -euo pipefail
folder="$1"
rm -rf "$folder"
mkdir -p "$folder/real"
head -c 10 /dev/zero >"$folder/real/f"
ln -s . "$folder/loop"
ln -s / "$folder/root"
