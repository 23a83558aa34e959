// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowgeometry.h"

namespace DiskUsageGlobal {

QRect fitWindowGeometry(quint32 x, quint32 y, quint32 width, quint32 height,
                        quint32 screenWidth, quint32 screenHeight)
{
    if (x > screenWidth)
        x = kDefaultWindowX;
    if (y > screenHeight)
        y = kDefaultWindowY;

    if (width < kMinimumWindowWidth)
        width = kMinimumWindowWidth;
    else if (width > screenWidth)
        width = screenWidth;
    else if (x + width > screenWidth)
        x = screenWidth - width;

    if (height < kMinimumWindowHeight)
        height = kMinimumWindowHeight;
    else if (height > screenHeight)
        height = screenHeight;
    else if (y + height > screenHeight)
        y = screenHeight - height;

    return QRect(int(x), int(y), int(width), int(height));
}

} // namespace DiskUsageGlobal
