#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace pivotrix {

// Where the program puts its three windows: pure geometry over their frames (title
// bar and border included) and the free area of the screen, in the screen's
// coordinates. Where the screen has room, no window covers another; where it has
// none, the console, the window in use, stays whole.

// The place nearest to the one wanted where a frame is whole within the free area; one
// larger than the free area keeps its title bar and left edge on it.
QPoint wholeOn(QRect place, const QRect &free);

// Where "Debug" puts the console's frame: level with the main window's top at its
// right edge, else left of it, else beside a shown Antenna window, wherever it covers
// neither; with no room for that, beside the main window where it covers it not (it
// is shown on top of the Antenna window); else moved the least that makes it whole.
QPoint consolePlace(const QRect &mainFrame, const QSize &console,
                    const std::optional<QRect> &antennaFrame, const QRect &free);

// Where "Antenna" puts its window: left of the main window, else beside a shown
// console, else right of the main window, wherever it covers neither; with no room
// for that, whole where it covers the least of the console (the main window it may).
QPoint antennaPlace(const QRect &mainFrame, const QSize &antenna,
                    const std::optional<QRect> &consoleFrame, const QRect &free);

} // namespace pivotrix
