// Moon tracking (full build only): where the moon stands, tracking on and off, and
// calibration of both axes to the moon.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <cmath>

namespace pivotrix::sim {

Horizontal SimEngine::moon() const
{
    return moonPosition(clockMs(), m_settings.where);
}

// \M0 off, \M1 on, \M with anything else shows where the moon is.
QByteArray SimEngine::moonTracking(QByteArrayView args)
{
    if (!full())
        return {};
    if (args == "0") {
        m_moonTracking = false;
        m_az.stop();
        m_el.stop();
        return "Moon tracking deactivated.";
    }
    if (args == "1") {
        m_moonTracking = true;
        return "Moon tracking activated.";
    }
    const Horizontal where = moon();
    return "Moon: AZ:" + fixed(where.azimuth, 2) + " EL:" + fixed(where.elevation, 2);
}

// \XM: both axes read about where the moon stands, if it is up. The azimuth is \X0
// then \A to the moon; the elevation's offset is worked out from the reading with the
// old offset still in it. The reply shows the new readings rounded.
QByteArray SimEngine::calibrateToMoon()
{
    const Horizontal where = moon();
    if (where.elevation < 0)
        return "Error.";
    const float elevationBefore = elevation();
    clearOffsets();
    calibrateAzimuthTo(float(where.azimuth));
    m_settings.elOffset = float(where.elevation) - elevationBefore;
    settingChanged();
    const float azimuthNow = heading(rawAzimuthAt(m_az.reading()));
    return "Heading calibrated.  Az: " + number(std::lround(azimuthNow)) +
           " El: " + number(std::lround(elevation()));
}

} // namespace pivotrix::sim
