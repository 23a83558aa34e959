// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QPalette>
#include <QRgb>
#include <QSize>

#include "filetypecatalogue.h"
#include "resulttree.h"
#include "treemaplayout.h"

// The colours of a treemap. Files keep theirs on any palette, so that a
// category looks the same everywhere; the background and the marks on folders
// that were not (completely) read follow the palette.
struct TreemapColours
{
    // By catalogue position; past the list's end the colours repeat.
    QList<QRgb> categories;
    QRgb otherFiles = 0;    // files of no category
    QRgb folderArea = 0;    // a folder's own area: entries too small to draw
    QRgb background = 0;    // where nothing is drawn
    QRgb mark = 0;          // the hatching over folders not read, or not entered

    // The fixed file colours, with the background and mark of palette.
    static TreemapColours forPalette(const QPalette &palette);
    // The twelve category colours, told apart by hue and lightness (the
    // catalogue's twelve defaults take one each, in catalogue order).
    static QList<QRgb> defaultCategoryColours();
    static QRgb defaultOtherFilesColour();
    static QRgb defaultFolderAreaColour();

    // The colour of a file of the category at position; -1 for a file of none.
    QRgb fileColour(int position) const
    {
        return position < 0 || categories.isEmpty() ? otherFiles : categories.at(position % categories.size());
    }

    friend bool operator==(const TreemapColours &a, const TreemapColours &b)
    {
        return a.categories == b.categories && a.otherFiles == b.otherFiles && a.folderArea == b.folderArea
            && a.background == b.background && a.mark == b.mark;
    }
    friend bool operator!=(const TreemapColours &a, const TreemapColours &b) { return !(a == b); }
};

// A treemap's image and the tiles drawn in it.
struct TreemapRendering
{
    QImage image;             // Format_RGB32; null when stopped or when there is nothing to draw
    TreemapLayout layout;     // in the image's pixels
};

// Lays out root (a folder of tree) in an image of size (at most
// TreemapTile::kMaxSide on either side) and shades it as cushions (van Wijk and
// van de Wetering 1999): every level of nesting adds a parabolic ridge across
// each of its rectangles, and each pixel is lit by its surface's slope there
// (ambient and diffuse light from the top left), so that the nesting shows
// without borders. Files take the colour of their first category (the scan's
// own matching of names, among the enabled categories), folders' own area the
// neutral colour; folders that could not be read are cross-hatched, folders not
// entered hatched. Depends on its arguments alone, so it runs on any thread.
// Returns a null image and no tiles when stop asks before the end.
TreemapRendering renderTreemap(const DiskUsageGlobal::ResultTree &tree, DiskUsageGlobal::ResultTree::Index root,
                               const QSize &size, const QList<DiskUsageGlobal::TFileTypeCategory> &categories,
                               const TreemapColours &colours, const TreemapStop &stop = {},
                               const DiskUsageGlobal::ResultSummary *summary = nullptr);
