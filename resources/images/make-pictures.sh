#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds the program's pictures from the Tango icon theme (Debian package
# tango-icon-theme) plus a few small drawings of our own (inline SVG below).
# Needs: tango-icon-theme, librsvg2-bin (rsvg-convert), imagemagick.
# The results are committed; run this only when a picture should change.
# Usage: resources/images/make-pictures.sh   (from anywhere)
set -eu

TANGO=${TANGO:-/usr/share/icons/Tango}
CONVERT=/usr/bin/convert   # ImageMagick's own, not a wrapper earlier in PATH
OUT=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Keep the files byte-stable between runs: no time stamps, no comments.
PNGOPTS="-strip -define png:exclude-chunks=date,time"

# bitmap SIZE CONTEXT/NAME DEST: Tango's hand-drawn bitmap at that size.
bitmap() {
    cp -L "$TANGO/${1}x${1}/$2.png" "$WORK/in.png"
    $CONVERT "$WORK/in.png" $PNGOPTS "PNG32:$3"
}

# render SIZE SVGFILE DEST: an SVG rendered at SIZE x SIZE.
render() {
    rsvg-convert -w "$1" -h "$1" "$2" -o "$WORK/in.png"
    $CONVERT "$WORK/in.png" $PNGOPTS "PNG32:$3"
}

# badge BASE BADGE BADGESIZE DEST: BADGE scaled to BADGESIZE, laid on the
# bottom-right corner of BASE.
badge() {
    $CONVERT "$1" \( "$2" -resize "${3}x${3}" \) -gravity southeast -geometry +0+0 \
        -composite $PNGOPTS "PNG32:$4"
}

# --- Our own drawings (Tango palette) -------------------------------------

cat > "$WORK/cube.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <g stroke="#204a87" stroke-width="1" stroke-linejoin="round">
    <path d="M8 1.5 L14.5 4.75 L8 8 L1.5 4.75 Z" fill="#9ec3ea"/>
    <path d="M1.5 4.75 L8 8 L8 14.5 L1.5 11.25 Z" fill="#3465a4"/>
    <path d="M8 8 L14.5 4.75 L14.5 11.25 L8 14.5 Z" fill="#729fcf"/>
  </g>
</svg>
EOF

cat > "$WORK/bolt.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <path d="M9.5 0.5 L3 9 L7.5 9 L5.5 15.5 L13 6.5 L8.5 6.5 L10.5 0.5 Z"
        fill="#fce94f" stroke="#c4a000" stroke-width="1" stroke-linejoin="round"/>
</svg>
EOF

cat > "$WORK/yes.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path d="M4 12.5 L9.5 18 L20 6.5" fill="none" stroke="#4e9a06" stroke-width="5"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M4 12.5 L9.5 18 L20 6.5" fill="none" stroke="#8ae234" stroke-width="2.5"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>
EOF

cat > "$WORK/no.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path d="M6 6 L18 18 M18 6 L6 18" fill="none" stroke="#a40000" stroke-width="5"
        stroke-linecap="round"/>
  <path d="M6 6 L18 18 M18 6 L6 18" fill="none" stroke="#ef2929" stroke-width="2.5"
        stroke-linecap="round"/>
</svg>
EOF

# A small cloud for folders kept in the cloud drive. Every shape is stroked
# first and filled after, so only the outer edge keeps its outline.
cat > "$WORK/cloud.svg" <<'EOF2'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <defs><g id="shape">
    <circle cx="8" cy="13" r="5"/>
    <circle cx="14.5" cy="10.5" r="6"/>
    <circle cx="19" cy="15" r="3.5"/>
    <rect x="3" y="13" width="19.5" height="5.5" rx="2.75"/>
  </g></defs>
  <use href="#shape" fill="#204a87" stroke="#204a87" stroke-width="3"/>
  <use href="#shape" fill="#ffffff"/>
</svg>
EOF2

# The play triangle of the Start and Upgrade buttons, in Tango green so it
# stands out on the tiles (Tango's own is white on white).
cat > "$WORK/play.svg" <<'EOF2'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path d="M6.5 3.5 L20.5 12 L6.5 20.5 Z" fill="#8ae234" stroke="#4e9a06" stroke-width="1.5"
        stroke-linejoin="round"/>
  <path d="M8 6.2 L17.6 12 L8 12 Z" fill="#ffffff" fill-opacity="0.35"/>
</svg>
EOF2

# A padlock for folders the scan could not read: a gold body under a grey
# shackle, outlined so it reads on the folder's own yellow.
cat > "$WORK/lock.svg" <<'EOF2'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <path d="M4.5 8 V5.5 A3.5 3.5 0 0 1 11.5 5.5 V8" fill="none" stroke="#2e3436" stroke-width="3.2"/>
  <path d="M4.5 8 V5.5 A3.5 3.5 0 0 1 11.5 5.5 V8" fill="none" stroke="#babdb6" stroke-width="1.6"/>
  <rect x="2" y="7.5" width="12" height="8" rx="1.2" fill="#edd400" stroke="#2e3436" stroke-width="1"/>
  <rect x="7.1" y="9.6" width="1.8" height="3.6" rx="0.9" fill="#2e3436"/>
</svg>
EOF2

# A small drive for folders the scan did not enter (another disk is mounted
# there): outlined like the padlock; Tango's own drive is too pale at this size.
cat > "$WORK/drive.svg" <<'EOF2'
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <path d="M3 3.5 H13 L15 9.5 V14.5 H1 V9.5 Z" fill="#d3d7cf" stroke="#2e3436" stroke-width="1"
        stroke-linejoin="round"/>
  <rect x="1.5" y="9.5" width="13" height="4.5" fill="#888a85"/>
  <path d="M1 9.5 H15 V14.5 H1 Z" fill="none" stroke="#2e3436" stroke-width="1" stroke-linejoin="round"/>
  <rect x="11" y="11" width="2" height="1.5" fill="#8ae234"/>
</svg>
EOF2

# The "Treemap" button: a frame holding five tiles of a squarified map, the
# largest first, in Tango colours, each outlined in its own darker shade.
cat > "$WORK/treemap.svg" <<'EOF2'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <g stroke-width="1">
    <rect x="2.5" y="2.5" width="7" height="19" fill="#729fcf" stroke="#204a87"/>
    <rect x="10.5" y="2.5" width="11" height="7" fill="#8ae234" stroke="#4e9a06"/>
    <rect x="10.5" y="10.5" width="4" height="11" fill="#fcaf3e" stroke="#ce5c00"/>
    <rect x="15.5" y="10.5" width="6" height="6" fill="#fce94f" stroke="#c4a000"/>
    <rect x="15.5" y="17.5" width="6" height="4" fill="#ad7fa8" stroke="#5c3566"/>
  </g>
  <rect x="1.5" y="1.5" width="21" height="21" rx="1" fill="none" stroke="#2e3436" stroke-width="1"/>
</svg>
EOF2

# A pie chart: the program's emblem, laid on the hard disk.
cat > "$WORK/pie.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <circle cx="16" cy="16" r="14" fill="#729fcf" stroke="#204a87" stroke-width="2"/>
  <path d="M16 16 L16 2 A14 14 0 0 1 29.3 11.7 Z" fill="#fcaf3e" stroke="#ce5c00"
        stroke-width="2" stroke-linejoin="round"/>
  <path d="M16 16 L29.3 11.7 A14 14 0 0 1 24.2 27.3 Z" fill="#8ae234" stroke="#4e9a06"
        stroke-width="2" stroke-linejoin="round"/>
</svg>
EOF

# --- 16 x 16 row and category pictures ------------------------------------

render 16 "$WORK/cube.svg"                    "$OUT/3dImages16.png"
bitmap 16 mimetypes/audio-x-generic           "$OUT/Audio16.png"
bitmap 16 devices/media-floppy                "$OUT/Backup16.png"
bitmap 16 mimetypes/package-x-generic         "$OUT/CompressedFiles16.png"
bitmap 16 devices/media-optical               "$OUT/DiskImage16.png"
bitmap 16 mimetypes/x-office-document         "$OUT/Document16.png"
bitmap 16 mimetypes/font-x-generic            "$OUT/Font16.png"
bitmap 16 mimetypes/application-x-executable  "$OUT/Install16.png"
bitmap 16 mimetypes/image-x-generic           "$OUT/RasterImage16.png"
bitmap 16 mimetypes/x-office-drawing          "$OUT/VectorImage16.png"
bitmap 16 mimetypes/video-x-generic           "$OUT/Video16.png"
bitmap 16 mimetypes/text-html                 "$OUT/WebFile16.png"
render 16 "$WORK/bolt.svg"                    "$OUT/SymbolBolt16.png"
bitmap 16 mimetypes/text-x-generic            "$OUT/generalFile16.png"
bitmap 16 places/folder                       "$OUT/genericFolder16.png"
bitmap 16 actions/edit-copy                   "$OUT/genericOtherFile.png"

# Folder with a cloud: the folder with our cloud drawing on its corner.
bitmap 16 places/folder                       "$WORK/folder16.png"
rsvg-convert -w 12 -h 12 "$WORK/cloud.svg" -o "$WORK/cloud12.png"
badge "$WORK/folder16.png" "$WORK/cloud12.png" 12 "$OUT/genericCloudFolder.png"
# Folder rows the scan could not read (padlock) and did not enter on purpose
# (another disk mounted there), our drawings on the corner.
rsvg-convert -w 10 -h 10 "$WORK/lock.svg" -o "$WORK/lock10.png"
badge "$WORK/folder16.png" "$WORK/lock10.png" 10 "$OUT/FolderUnreadable16.png"
rsvg-convert -w 11 -h 11 "$WORK/drive.svg" -o "$WORK/drive11.png"
badge "$WORK/folder16.png" "$WORK/drive11.png" 11 "$OUT/FolderNotEntered16.png"
render 40 "$TANGO/scalable/places/folder.svg" "$WORK/folder40.png"
rsvg-convert -w 26 -h 26 "$WORK/cloud.svg" -o "$WORK/cloud26.png"
badge "$WORK/folder40.png" "$WORK/cloud26.png" 26 "$OUT/genericCloudFolder40.png"

# --- 24 x 24 tool-button pictures -----------------------------------------

bitmap 24 apps/help-browser                   "$OUT/About24.png"
render 24 "$WORK/play.svg"                    "$OUT/Activate24.png"
bitmap 24 actions/list-add                    "$OUT/Add24.png"
bitmap 24 actions/folder-new                  "$OUT/AddFolder24.png"
bitmap 24 actions/go-previous                 "$OUT/ArrowLeft24.png"
bitmap 24 categories/preferences-system       "$OUT/Configuration24.png"
bitmap 24 actions/edit-delete                 "$OUT/Delete24.png"
bitmap 24 places/folder-saved-search          "$OUT/FolderSearch24.png"
bitmap 24 apps/help-browser                   "$OUT/Help24.png"
render 48 "$TANGO/scalable/devices/drive-harddisk.svg" "$OUT/DriveHarddisk48.png"
bitmap 24 actions/document-open               "$OUT/Open24.png"
bitmap 24 actions/document-save               "$OUT/Save24.png"
bitmap 24 actions/system-search               "$OUT/Search24.png"
render 24 "$WORK/treemap.svg"                 "$OUT/Treemap24.png"
bitmap 24 apps/internet-web-browser           "$OUT/websiteIcon24.png"
render 24 "$WORK/yes.svg"                     "$OUT/IconYes24.png"
render 24 "$WORK/no.svg"                      "$OUT/IconNo24.png"

# --- Larger pictures --------------------------------------------------------

render 64 "$TANGO/scalable/places/folder-saved-search.svg" "$OUT/SearchFolder.png"
render 128 "$TANGO/scalable/apps/system-installer.svg"     "$OUT/Assembly.png"

# --- The program icon: hard disk with a pie chart -------------------------
# Tango's own bitmaps where it has the size (they are drawn for it), the SVG
# above that. The pie takes a bit more than half the side so it still reads
# at 16 x 16.

mkdir -p "$OUT/app"
for size in 16 22 24 32 48 64 128 256; do
    case $size in
        16|22|24|32) bitmap $size devices/drive-harddisk "$WORK/disk.png" ;;
        *) render $size "$TANGO/scalable/devices/drive-harddisk.svg" "$WORK/disk.png" ;;
    esac
    pie=$(( (size * 9 + 8) / 16 ))
    rsvg-convert -w $pie -h $pie "$WORK/pie.svg" -o "$WORK/pie.png"
    $CONVERT "$WORK/disk.png" "$WORK/pie.png" -gravity northeast -geometry +0+0 \
        -composite $PNGOPTS "PNG32:$OUT/app/kestrune-$size.png"
done
$CONVERT "$OUT/app/kestrune-128.png" $PNGOPTS "PNG32:$OUT/Kestrune.png"

# Window icon: 16, 32, 48 and 256 in one Windows icon file.
$CONVERT "$OUT/app/kestrune-16.png" "$OUT/app/kestrune-32.png" \
    "$OUT/app/kestrune-48.png" "$OUT/app/kestrune-256.png" "$OUT/DiskUsage.ico"
