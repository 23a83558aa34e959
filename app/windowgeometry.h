// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// The main window's saved client-area geometry, fitted to the screen.
namespace DiskUsageGlobal {

inline constexpr quint32 kDefaultWindowX = 100;
inline constexpr quint32 kDefaultWindowY = 100;
inline constexpr quint32 kMinimumWindowWidth = 986;
inline constexpr quint32 kMinimumWindowHeight = 513;

// Fits a stored geometry to a screen whose usable area is screenWidth x screenHeight.
// The values are the stored 32-bit words, so a negative position (a window left on
// a monitor to the left of or above the primary one) compares as huge and falls
// back to the default position. The tests run in a fixed order: each uses the
// values already corrected before it.
QRect fitWindowGeometry(quint32 x, quint32 y, quint32 width, quint32 height,
                        quint32 screenWidth, quint32 screenHeight);

} // namespace DiskUsageGlobal
