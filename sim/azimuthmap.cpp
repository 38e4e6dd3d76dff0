// The position from the pots' counts, and back: the azimuth pot's calibrated ends span
// the rotation capability from the start point, the elevation pot's travel spans 0 to
// 180 degrees, and the offsets shift the results. The firmware works in single
// precision (float and double are both 32 bits on its board), which the sixth decimal
// of \?AZ and \?EL shows; so does this.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pivotrix::sim {

float SimEngine::rawAzimuthAt(int analog) const
{
    const Settings &s = m_settings;
    const float start = float(s.sensorStart);
    const float sensor = s.analogCw == s.analogCcw
                             ? start
                             : start + float(analog - s.analogCcw) * float(s.azCapability) /
                                           float(s.analogCw - s.analogCcw);
    return sensor + s.azOffset;
}

float SimEngine::azimuth() const
{
    return float(compass(rawAzimuth()));
}

float SimEngine::elevationAt(int analog)
{
    return float(analog - AnalogMin) * float(ElevationTravel) / float(AnalogMax - AnalogMin);
}

void SimEngine::requestAzimuth(double degrees)
{
    const double current = rawAzimuth();
    const double ccwEnd = rawAzimuthAt(AnalogMin);
    const double cwEnd = rawAzimuthAt(AnalogMax);
    const double low = std::min(ccwEnd, cwEnd);
    const double high = std::max(ccwEnd, cwEnd);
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
    if (cwEnd == ccwEnd) {
        m_az.stop(); // every count reads the same: nowhere to turn to
        return;
    }
    // Back from the reading to the count, through the linear map: the antenna stops on
    // the whole count that reads nearest to the target.
    const double count = AnalogMin + (raw - ccwEnd) / (cwEnd - ccwEnd) * (AnalogMax - AnalogMin);
    m_az.goTo(std::round(count), m_now);
}

void SimEngine::requestElevation(double degrees)
{
    m_elTarget = degrees;
    const double count =
        AnalogMin + (degrees - m_settings.elOffset) / ElevationTravel * (AnalogMax - AnalogMin);
    m_el.goTo(std::round(count), m_now);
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
