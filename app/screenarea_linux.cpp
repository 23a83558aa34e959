// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenarea.h"

#include <QGuiApplication>
#include <QScreen>

namespace DiskUsageGlobal {

// Gives the primary screen's available geometry, or an empty rectangle when Qt reports no primary
// screen.
QRect fullScreenArea()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect();
}

} // namespace DiskUsageGlobal
