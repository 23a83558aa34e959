// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// The main window's saved client-area geometry, fitted to the screen.
namespace DiskUsageGlobal {

inline constexpr quint32 kDefaultWindowX = 100;
inline constexpr quint32 kDefaultWindowY = 100;
inline constexpr quint32 kMinimumWindowWidth = 986;
inline constexpr quint32 kMinimumWindowHeight = 513;

// Fits a stored geometry to the screen's usable area screen (in the desktop's
// coordinates; a primary screen need not start at 0, 0). The tests are made on
// the position relative to the area's origin, as 32-bit words, so a position to
// the left of or above the area (a window left on another monitor, or a stored
// negative number) compares as huge and falls back to the default position,
// 100, 100 inside the area. The tests run in a fixed order: each uses the values
// already corrected before it.
QRect fitWindowGeometry(quint32 x, quint32 y, quint32 width, quint32 height, const QRect &screen);

} // namespace DiskUsageGlobal
