// The position from the pots' counts, and back: the azimuth pot's calibrated ends span
// the rotation capability from the start point, the elevation pot's travel spans 0 to
// 180 degrees, and the calibrations shift the results as the firmware's own arithmetic
// does, the azimuth's through its starting point and offset. The firmware works in single
// precision (float and double are both 32 bits on its board), which the sixth decimal
// of \?AZ and \?EL shows; so does this.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pivotrix::sim {

int SimEngine::wholeStart(double degrees)
{
    // Bounded, so that no number of calibrations overflows it.
    return int(std::clamp(degrees, -1e9, 1e9));
}

float SimEngine::rawAzimuthAt(int analog) const
{
    const Settings &s = m_settings;
    const float start = float(s.azStart);
    const float sensor = s.analogCw == s.analogCcw
                             ? start
                             : start + float(analog - s.analogCcw) * float(s.azCapability) /
                                           float(s.analogCw - s.analogCcw);
    // The firmware's own arithmetic: a negative offset counts twice, a positive one not
    // at all (it works through the starting point alone).
    return s.azOffset < 0 ? sensor + 2 * s.azOffset : sensor;
}

void SimEngine::readAzimuth()
{
    m_rawAzimuth = rawAzimuthAt(m_az.reading());
    m_azimuthReadAt = m_now;
}

float SimEngine::heading(float raw)
{
    // Whole turns off from 360 on, but a single turn added below zero.
    return raw < 0 ? raw + 360 : std::fmod(raw, 360.0f);
}

// The offset is what brings the reading, taken afresh without an offset, to the value;
// the starting point is then raised by the offset's size, whatever its sign. So the
// reading lands on the value less the offset's fraction (\A123.4 from 180: offset
// -56.6, start 236, reading 236 - 113.2 = 122.8), and a second \A stacks on the first.
void SimEngine::calibrateAzimuthTo(float degrees)
{
    m_settings.azOffset = 0;
    readAzimuth();
    m_settings.azOffset = degrees - rawAzimuth();
    m_settings.azStart = wholeStart(float(m_settings.azStart) + std::abs(m_settings.azOffset));
}

// Only the last offset is taken back, and the cut makes the round trip inexact.
void SimEngine::clearOffsets()
{
    m_settings.azStart = wholeStart(float(m_settings.azStart) - std::abs(m_settings.azOffset));
    m_settings.azOffset = m_settings.elOffset = 0;
}

float SimEngine::elevationAt(int analog)
{
    return float(analog - AnalogMin) * float(ElevationTravel) / float(AnalogMax - AnalogMin);
}

void SimEngine::requestAzimuth(double degrees)
{
    const double current = rawAzimuthAt(m_az.reading());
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
