#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the tree the Windows test of sizes on disk and file IDs lists: sparse
# files, hard links and a folder link as Linux makes them (Wine cannot), and
# beside the tree the blocks Linux gives each file, in bytes.
#   make-size-fixture.sh FOLDER   (the tree in FOLDER/tree, the blocks in FOLDER/allocated.txt)
set -euo pipefail
folder="$1"
tree="$folder/tree"
rm -rf "$folder"
mkdir -p "$tree/sub"
: >"$tree/empty"
printf 'x' >"$tree/one-byte"
head -c 4096 /dev/urandom >"$tree/one-block"
head -c 5000 /dev/urandom >"$tree/past-one-block"
truncate -s 1G "$tree/sparse-no-data"
truncate -s 1G "$tree/sparse-64k-written"
dd if=/dev/urandom of="$tree/sparse-64k-written" bs=64K count=1 seek=4096 conv=notrunc status=none
head -c 3000 /dev/urandom >"$tree/linked"
ln "$tree/linked" "$tree/linked-again"
ln "$tree/linked" "$tree/sub/linked-elsewhere"
cp "$tree/linked" "$tree/other"
ln -s sub "$tree/sub-link"
# One line per file: its path below the tree, then its blocks in bytes.
(cd "$tree" && find . -type f -printf '%P %b\n' | awk '{ print $1, $2 * 512 }' | sort) >"$folder/allocated.txt"
