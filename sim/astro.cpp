/*
 * Works out the moon's azimuth and elevation for a time and place, and converts places to and from
 * six-character locators. The moon's position passes through successive frames: its orbit,
 * corrected ecliptic longitude and latitude, equatorial axes, the same axes moved to the observer,
 * and last the local horizon. Angles stay in degrees between steps, so sines and cosines go
 * through sinDeg and cosDeg, and arctangents and arcsines are divided by Rad. Nothing is kept
 * between calls, so they can come in any order.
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

// std::fmod keeps the sign of the angle, so a negative remainder needs one more turn: 725 gives 5,
// and -30 gives 330.
double compass(double degrees)
{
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
    // Days since 2000-01-00 0h UT, and the hour of the day.
    const double days = (double(utcMs) - 946598400000.0) / 86400000.0;
    // Rounding down rather than towards zero keeps the hour from going negative for times before
    // the epoch.
    const double hours = (days - std::floor(days)) * 24;

    // The moon's orbit and the sun's, as mean elements of the date.
    const double node = 125.1228 - 0.0529538083 * days;
    const double inclination = 5.1454;
    const double perigee = 318.0634 + 0.1643573223 * days;
    const double e = 0.0549;
    const double anomaly = compass(115.3654 + 13.0649929509 * days);
    const double sunPerigee = 282.9404 + 4.70935e-5 * days;
    const double sunAnomaly = compass(356.0470 + 0.9856002585 * days);

    // Kepler's equation, then the place in the orbit (in earth radii).
    double ecc = anomaly + e / Rad * sinDeg(anomaly) * (1 + e * cosDeg(anomaly));
    // Newton's method with the angle in degrees, which is why e is divided by Rad where it stands
    // outside a cosine. The divisor stays at or above 1 - 0.0549, so no step can divide by zero.
    for (int i = 0; i < 5; ++i)
        ecc -= (ecc - e / Rad * sinDeg(ecc) - anomaly) / (1 - e * cosDeg(ecc));
    const double xOrbit = 60.2666 * (cosDeg(ecc) - e);
    const double yOrbit = 60.2666 * std::sqrt(1 - e * e) * sinDeg(ecc);
    double r = std::hypot(xOrbit, yOrbit);
    const double u = std::atan2(yOrbit, xOrbit) / Rad + perigee; // from the node
    // A direction of length 1; r is left out until the corrections below have been added to
    // longitude, latitude and distance.
    const double xe = cosDeg(node) * cosDeg(u) - sinDeg(node) * sinDeg(u) * cosDeg(inclination);
    const double ye = sinDeg(node) * cosDeg(u) + cosDeg(node) * sinDeg(u) * cosDeg(inclination);
    const double ze = sinDeg(u) * sinDeg(inclination);
    double lambda = std::atan2(ye, xe) / Rad;
    double beta = std::atan2(ze, std::hypot(xe, ye)) / Rad;

    // The sun's pull: the largest perturbations in longitude, latitude and distance.
    const double sunMean = sunAnomaly + sunPerigee;
    const double moonMean = anomaly + perigee + node;
    const double m = anomaly;
    const double ms = sunAnomaly;
    const double d = moonMean - sunMean; // elongation
    const double f = moonMean - node;    // argument of latitude
    lambda += -1.274 * sinDeg(m - 2 * d) + 0.658 * sinDeg(2 * d) - 0.186 * sinDeg(ms) -
              0.059 * sinDeg(2 * m - 2 * d) - 0.057 * sinDeg(m - 2 * d + ms) +
              0.053 * sinDeg(m + 2 * d) + 0.046 * sinDeg(2 * d - ms) + 0.041 * sinDeg(m - ms) -
              0.035 * sinDeg(d) - 0.031 * sinDeg(m + ms) - 0.015 * sinDeg(2 * f - 2 * d) +
              0.011 * sinDeg(m - 4 * d);
    beta += -0.173 * sinDeg(f - 2 * d) - 0.055 * sinDeg(m - f - 2 * d) -
            0.046 * sinDeg(m + f - 2 * d) + 0.033 * sinDeg(f + 2 * d) + 0.017 * sinDeg(2 * m + f);
    r += -0.58 * cosDeg(m - 2 * d) - 0.46 * cosDeg(2 * d);

    // Geocentric equatorial position in earth radii.
    const double obliquity = 23.4393 - 3.563e-7 * days;
    const double xg = r * cosDeg(beta) * cosDeg(lambda);
    const double yg = r * cosDeg(beta) * sinDeg(lambda);
    const double zg = r * sinDeg(beta);
    const double yq = yg * cosDeg(obliquity) - zg * sinDeg(obliquity);
    const double zq = yg * sinDeg(obliquity) + zg * cosDeg(obliquity);

    // Seen from the observer on the flattened earth rather than from its centre: the
    // moon is close enough for that to move it by up to a degree.
    const double siderealTime = compass(sunMean + 180 + hours * 15 + where.longitude);
    const double phi = where.latitude;
    // The plumb line at latitude phi misses the earth's centre. At 45 degrees the geocentric
    // latitude is 44.8076, and rho, the distance from the centre in earth radii, runs from 1 at
    // the equator to 0.99666 at the poles.
    const double geocentric = phi - 0.1924 * sinDeg(2 * phi);
    const double rho = 0.99833 + 0.00167 * cosDeg(2 * phi);
    const double x = xg - rho * cosDeg(geocentric) * cosDeg(siderealTime);
    const double y = yq - rho * cosDeg(geocentric) * sinDeg(siderealTime);
    const double z = zq - rho * sinDeg(geocentric);
    const double rightAscension = std::atan2(y, x) / Rad;
    const double declination = std::atan2(z, std::hypot(x, y)) / Rad;

    const double hourAngle = siderealTime - rightAscension;
    const double sinElevation =
        sinDeg(phi) * sinDeg(declination) + cosDeg(phi) * cosDeg(declination) * cosDeg(hourAngle);
    // Rounding can push the sine just past 1 when the moon is overhead, and std::asin would then
    // return NaN.
    const double elevation = std::asin(std::clamp(sinElevation, -1.0, 1.0)) / Rad;
    // The arguments are the east and north components, in that order, so the angle grows from
    // north through east. A moon past the meridian has a negative east component and comes out
    // negative until compass wraps it.
    const double azimuth = std::atan2(-cosDeg(declination) * sinDeg(hourAngle),
                                      sinDeg(declination) * cosDeg(phi) -
                                          cosDeg(declination) * sinDeg(phi) * cosDeg(hourAngle)) /
                           Rad;
    return {compass(azimuth), elevation};
}

std::optional<GeoPosition> locatorCentre(QByteArrayView loc)
{
    // The length is tested first because the indexing after it relies on it. Lower case is
    // refused, so the result of locatorOf needs upper-casing before it can come back here.
    if (loc.size() != 6 || !within(loc[0], 'A', 'R') || !within(loc[1], 'A', 'R') ||
        !within(loc[2], '0', '9') || !within(loc[3], '0', '9') || !within(loc[4], 'A', 'X') ||
        !within(loc[5], 'A', 'X'))
        return std::nullopt;
    // The last term moves from the subsquare's corner to its middle. JO59FB gives 0 + 10 + 5/12 +
    // 1/24, about 10.458 east, and by the latitude sum 50 + 9 + 1/24 + 1/48 = 59.0625 north.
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
    // Out-of-range longitudes are held at the edge, not wrapped: 190 is treated as 180. There the
    // field would be 18, so digit cuts it to 17, and the remainders then give square 9 and
    // subsquare x.
    const double lon = std::clamp(where.longitude + 180, 0.0, 360.0);
    const double lat = std::clamp(where.latitude + 90, 0.0, 180.0);
    const int lonField = digit(lon, 20, 18);
    const int latField = digit(lat, 10, 18);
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
