#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace pivotrix::sim {

struct GeoPosition
{
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
};

struct Horizontal
{
    double azimuth = 0;   // degrees from north through east, [0, 360)
    double elevation = 0; // degrees above the horizon, no refraction
};

// Where the moon stands seen from a place on the earth at a UTC time (ms since 1970).
// The moon's mean orbit with its largest perturbations and the parallax of the
// observer, the method the controller's firmware uses: good to a few hundredths of a
// degree.
Horizontal moonPosition(qint64 utcMs, GeoPosition where);

// The centre of a six-character Maidenhead locator in upper case (JO59FB); none for
// anything else.
std::optional<GeoPosition> locatorCentre(QByteArrayView locator);

// The six-character locator of a place, subsquare in lower case (JO59fb).
QByteArray locatorOf(GeoPosition where);

} // namespace pivotrix::sim
