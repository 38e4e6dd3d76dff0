#include "ui/placement.h"

#include <algorithm>

namespace pivotrix {
namespace {

bool coversNone(const QRect &place, const QList<QRect> &others)
{
    return std::none_of(others.begin(), others.end(),
                        [&place](const QRect &o) { return place.intersects(o); });
}

// The first of the places that is whole on the free area and covers none of the
// others.
std::optional<QPoint> firstFree(const QList<QRect> &places, const QRect &free,
                                const QList<QRect> &others)
{
    for (const QRect &p : places)
        if (free.contains(p) && coversNone(p, others))
            return p.topLeft();
    return std::nullopt;
}

// Whole places of the given size beside a frame: right of it and left of it, with the
// top wherever it is whole on the free area nearest to the wanted one.
QList<QRect> beside(const QRect &frame, const QSize &size, int top, const QRect &free)
{
    QList<QRect> places;
    for (const int left : {frame.right() + 1, frame.left() - size.width()}) {
        QRect p(QPoint(left, top), size);
        p.moveTop(wholeOn(p, free).y());
        places << p;
    }
    return places;
}

} // namespace

QPoint wholeOn(QRect place, const QRect &free)
{
    place.moveLeft(qMax(free.left(), qMin(place.left(), free.right() + 1 - place.width())));
    place.moveTop(qMax(free.top(), qMin(place.top(), free.bottom() + 1 - place.height())));
    return place.topLeft();
}

QPoint consolePlace(const QRect &mainFrame, const QSize &console,
                    const std::optional<QRect> &antennaFrame, const QRect &free)
{
    QList<QRect> places = beside(mainFrame, console, mainFrame.top(), free);
    QList<QRect> others{mainFrame};
    if (antennaFrame) {
        places << beside(*antennaFrame, console, mainFrame.top(), free);
        others << *antennaFrame;
    }
    if (const auto p = firstFree(places, free, others))
        return *p;
    if (const auto p = firstFree(places, free, {mainFrame}))
        return *p;
    return wholeOn(places.first(), free);
}

QPoint antennaPlace(const QRect &mainFrame, const QSize &antenna,
                    const std::optional<QRect> &consoleFrame, const QRect &free)
{
    const int top = mainFrame.top();
    QList<QRect> places{QRect(QPoint(mainFrame.left() - antenna.width(), top), antenna)};
    QList<QRect> others{mainFrame};
    if (consoleFrame) {
        places << beside(*consoleFrame, antenna, top, free);
        others << *consoleFrame;
    }
    places << beside(mainFrame, antenna, top, free);
    // Below or above the main window and the console, for screens wider than tall.
    for (const QRect &frame : others) {
        places << QRect(QPoint(frame.left(), frame.bottom() + 1), antenna)
               << QRect(QPoint(frame.left(), frame.top() - antenna.height()), antenna);
    }
    if (const auto p = firstFree(places, free, others))
        return *p;
    if (!consoleFrame)
        return wholeOn(places.last(), free);
    // No room beside both: whole where it covers the least of the console, none of it
    // where it can, over the main window if need be.
    QPoint best = wholeOn(places.first(), free);
    qint64 least = -1;
    for (const QRect &p : std::as_const(places)) {
        const QRect whole(wholeOn(p, free), p.size());
        const QRect covered = whole.intersected(*consoleFrame);
        const qint64 area = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        if (least < 0 || area < least) {
            least = area;
            best = whole.topLeft();
        }
    }
    return best;
}

} // namespace pivotrix
