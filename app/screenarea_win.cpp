// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenarea.h"

#include <windows.h>

#include <QGuiApplication>
#include <QScreen>

namespace DiskUsageGlobal {

// The client area a maximised window gets on the primary display; the system
// gives it in device pixels, the window's geometry is in Qt's.
QRect fullScreenArea()
{
    const int width = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int height = ::GetSystemMetrics(SM_CYFULLSCREEN);
    const QScreen *primary = QGuiApplication::primaryScreen();
    const qreal ratio = primary && primary->devicePixelRatio() > 0 ? primary->devicePixelRatio() : 1.0;
    if (width <= 0 || height <= 0)
        return primary ? primary->availableGeometry() : QRect();
    return QRect(0, 0, qRound(width / ratio), qRound(height / ratio));
}

} // namespace DiskUsageGlobal
