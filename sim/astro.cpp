/*
 * Works out where the moon stands for an observer, and converts six-character locators to and from
 * coordinates. moonPosition() sums short series for the moon's ecliptic direction and parallax,
 * rotates the direction to the equator, moves the origin from the earth's centre to the observer,
 * and turns the result into azimuth and elevation through the hour angle. Angles are kept in
 * degrees throughout; sinDeg() and cosDeg() convert them at the point of use.
 */
#include "sim/astro.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rad = Pi / 180;

double sinDeg(double degrees)
{
    return std::sin(degrees * Rad);
}

double cosDeg(double degrees)
{
    return std::cos(degrees * Rad);
}

double compass(double degrees)
{
    // fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330,
    // while 725 gives 5 directly.
    const double heading = std::fmod(degrees, 360.0);
    return heading < 0 ? heading + 360 : heading;
}

bool within(char c, char first, char last)
{
    return c >= first && c <= last;
}

} // namespace

Horizontal moonPosition(qint64 utcMs, GeoPosition where)
{
    // Days and Julian centuries since J2000.0 (2000-01-01 12:00 UT).
    const double days = (double(utcMs) - 946728000000.0) / 86400000.0;
    const double t = days / 36525;

    // Ecliptic longitude, latitude and horizontal parallax, each from its main terms.
    const double lambda =
        218.32 + 481267.881 * t + 6.29 * sinDeg(135.0 + 477198.87 * t) -
        1.27 * sinDeg(259.3 - 413335.36 * t) + 0.66 * sinDeg(235.7 + 890534.22 * t) +
        0.21 * sinDeg(269.9 + 954397.74 * t) - 0.19 * sinDeg(357.5 + 35999.05 * t) -
        0.11 * sinDeg(186.5 + 966404.03 * t);
    const double beta = 5.13 * sinDeg(93.3 + 483202.02 * t) + 0.28 * sinDeg(228.2 + 960400.89 * t) -
                        0.28 * sinDeg(318.3 + 6003.15 * t) - 0.17 * sinDeg(217.6 - 407332.21 * t);
    const double parallax =
        0.9508 + 0.0518 * cosDeg(135.0 + 477198.87 * t) + 0.0095 * cosDeg(259.3 - 413335.36 * t) +
        0.0078 * cosDeg(235.7 + 890534.22 * t) + 0.0028 * cosDeg(269.9 + 954397.74 * t);

    // Geocentric equatorial position in earth radii (obliquity of J2000).
    const double r = 1 / sinDeg(parallax);
    // These three form a unit vector towards the moon; 0.9175 and 0.3978 are the cosine and sine
    // of the obliquity, about 23.44 degrees.
    const double l = cosDeg(beta) * cosDeg(lambda);
    const double m = 0.9175 * cosDeg(beta) * sinDeg(lambda) - 0.3978 * sinDeg(beta);
    const double n = 0.3978 * cosDeg(beta) * sinDeg(lambda) + 0.9175 * sinDeg(beta);

    // Seen from the observer rather than from the earth's centre: the moon is close
    // enough for that to move it by up to a degree.
    const double siderealTime = compass(280.46061837 + 360.98564736629 * days + where.longitude);
    const double phi = where.latitude;
    // The observer is taken to be one earth radius from the centre of a sphere, in the same unit
    // as r, which is about 60 for a parallax of 0.95 degrees.
    const double x = r * l - cosDeg(phi) * cosDeg(siderealTime);
    const double y = r * m - cosDeg(phi) * sinDeg(siderealTime);
    const double z = r * n - sinDeg(phi);
    const double rightAscension = std::atan2(y, x) / Rad;
    const double declination = std::atan2(z, std::hypot(x, y)) / Rad;

    // Not brought into a single turn, because only its sine and cosine are used.
    const double hourAngle = siderealTime - rightAscension;
    const double sinElevation =
        sinDeg(phi) * sinDeg(declination) + cosDeg(phi) * cosDeg(declination) * cosDeg(hourAngle);
    // Rounding can push the sine slightly past 1, where asin would return NaN.
    const double elevation = std::asin(std::clamp(sinElevation, -1.0, 1.0)) / Rad;
    // atan2 keeps the quadrant. A positive hour angle, with the moon west of the meridian, gives a
    // negative angle that compass() turns into a heading between 180 and 360.
    const double azimuth = std::atan2(-cosDeg(declination) * sinDeg(hourAngle),
                                      sinDeg(declination) * cosDeg(phi) -
                                          cosDeg(declination) * sinDeg(phi) * cosDeg(hourAngle)) /
                           Rad;
    return {compass(azimuth), elevation};
}

std::optional<GeoPosition> locatorCentre(QByteArrayView loc)
{
    // Only upper case passes, so the result of locatorOf(), with its lower-case subsquare, must be
    // converted before it is given back to this function.
    if (loc.size() != 6 || !within(loc[0], 'A', 'R') || !within(loc[1], 'A', 'R') ||
        !within(loc[2], '0', '9') || !within(loc[3], '0', '9') || !within(loc[4], 'A', 'X') ||
        !within(loc[5], 'A', 'X'))
        return std::nullopt;
    // The last term moves from the subsquare's edge to its middle. JO59FB gives 180 - 180 + 10 +
    // 0.4167 + 0.0417, about 10.458 degrees east.
    const double lon =
        (loc[0] - 'A') * 20.0 - 180 + (loc[2] - '0') * 2.0 + (loc[4] - 'A') * (2.0 / 24) + 1.0 / 24;
    const double lat =
        (loc[1] - 'A') * 10.0 - 90 + (loc[3] - '0') * 1.0 + (loc[5] - 'A') * (1.0 / 24) + 1.0 / 48;
    return GeoPosition{lat, lon};
}

QByteArray locatorOf(GeoPosition where)
{
    // Whole units of each size, kept inside the grid at the poles and the date line.
    const auto digit = [](double value, double unit, int count) {
        return std::clamp(int(std::floor(value / unit)), 0, count - 1);
    };
    // Values outside the range are pinned to the edge, not wrapped. Longitude 180 becomes 360,
    // which would be field 18; digit() holds it at 17, and likewise the square at 9 and the
    // subsquare at 23.
    const double lon = std::clamp(where.longitude + 180, 0.0, 360.0);
    const double lat = std::clamp(where.latitude + 90, 0.0, 180.0);
    const int lonField = digit(lon, 20, 18);
    const int latField = digit(lat, 10, 18);
    // Each size divides what the larger ones left over: 190.458 is field 9 with 10.458 left,
    // square 5 with 0.458 left, then subsquare 5, the letter f.
    const int lonSquare = digit(lon - lonField * 20, 2, 10);
    const int latSquare = digit(lat - latField * 10, 1, 10);
    const int lonSub = digit(lon - lonField * 20 - lonSquare * 2, 2.0 / 24, 24);
    const int latSub = digit(lat - latField * 10 - latSquare, 1.0 / 24, 24);
    QByteArray out;
    out += char('A' + lonField);
    out += char('A' + latField);
    out += char('0' + lonSquare);
    out += char('0' + latSquare);
    out += char('a' + lonSub);
    out += char('a' + latSub);
    return out;
}

} // namespace pivotrix::sim
