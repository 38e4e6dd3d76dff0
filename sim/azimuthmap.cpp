// The azimuth between the potentiometer and the heading: the pot's calibrated ends span
// the rotation capability from the start point, and the offset shifts the result.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pivotrix::sim {
double SimEngine::rawAzimuthAt(double mechanical) const
{
    const Settings &s = m_settings;
    const double analog = AnalogMin + mechanical / AzimuthTravel * (AnalogMax - AnalogMin);
    // The pot's calibrated ends span the rotation capability from the start point.
    const double sensor =
        s.analogCw == s.analogCcw
            ? s.sensorStart
            : s.sensorStart + (analog - s.analogCcw) * s.azCapability / (s.analogCw - s.analogCcw);
    return sensor + s.azOffset;
}

double SimEngine::rawAzimuth() const
{
    return rawAzimuthAt(m_az.position);
}

double SimEngine::azimuth() const
{
    return compass(rawAzimuth());
}

void SimEngine::requestAzimuth(double degrees)
{
    const double current = rawAzimuth();
    const double low = std::min(rawAzimuthAt(0), rawAzimuthAt(AzimuthTravel));
    const double high = std::max(rawAzimuthAt(0), rawAzimuthAt(AzimuthTravel));
    double raw = degrees;
    if (degrees < 360) {
        // A heading: of the raw readings that point there, the one nearest to where the
        // antenna is, within the travel (the lower one when both are as near).
        const auto key = [&](double r) {
            return std::pair(std::max({low - r, r - high, 0.0}), std::abs(r - current));
        };
        raw = compass(degrees) - 360;
        for (double candidate = raw + 360; candidate <= high + 360; candidate += 360) {
            if (key(candidate) < key(raw))
                raw = candidate;
        }
    }
    m_azTargetRaw = raw;
    // Back from the reading to the mechanical position, through the linear map.
    const double span = rawAzimuthAt(AzimuthTravel) - rawAzimuthAt(0);
    const double mechanical =
        span == 0 ? m_az.position : (raw - rawAzimuthAt(0)) / span * AzimuthTravel;
    m_az.goTo(mechanical, m_now);
}

void SimEngine::requestElevation(double degrees)
{
    m_el.goTo(degrees - m_settings.elOffset, m_now);
}

QByteArray SimEngine::positionReply(char axis, double degrees) const
{
    const long long value = whole(degrees);
    const QByteArray digits = number(std::abs(value)).rightJustified(3, '0');
    if (m_options.gs232a)
        return (value < 0 ? "-0" : "+0") + digits;
    return QByteArray(axis == 'A' ? "AZ=" : "EL=") + (value < 0 ? "-" : "") + digits;
}

} // namespace pivotrix::sim
