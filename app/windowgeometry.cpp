// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowgeometry.h"

namespace DiskUsageGlobal {

// Corrects the position first, then the width together with left, then the height together with
// top, and adds the area's origin back at the end.
QRect fitWindowGeometry(quint32 x, quint32 y, quint32 width, quint32 height, const QRect &screen)
{
    const quint32 originX = quint32(screen.x());
    const quint32 originY = quint32(screen.y());
    const quint32 screenWidth = quint32(qMax(0, screen.width()));
    const quint32 screenHeight = quint32(qMax(0, screen.height()));
    // Relative to the area's origin; wraps to a huge number left of or above it.
    quint32 left = x - originX;
    quint32 top = y - originY;

    if (left > screenWidth)
        left = kDefaultWindowX;
    if (top > screenHeight)
        top = kDefaultWindowY;

    // On an area 1920 wide, left 1500 and width 1000 reach 2500, so left moves to 920.
    if (width < kMinimumWindowWidth)
        width = kMinimumWindowWidth;
    else if (width > screenWidth)
        width = screenWidth;
    else if (left + width > screenWidth)
        left = screenWidth - width;

    if (height < kMinimumWindowHeight)
        height = kMinimumWindowHeight;
    else if (height > screenHeight)
        height = screenHeight;
    else if (top + height > screenHeight)
        top = screenHeight - height;

    // The sum wraps back for a negative origin: -1920 with left 100 gives -1820.
    return QRect(int(originX + left), int(originY + top), int(width), int(height));
}

} // namespace DiskUsageGlobal
