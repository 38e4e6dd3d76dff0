// Moon tracking (full build only): where the moon stands, tracking on and off, and
// calibration of both axes to the moon.
#include "sim/replyformat.h"
#include "sim/simengine.h"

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

// \XM: both axes read where the moon stands, if it is up.
QByteArray SimEngine::calibrateToMoon()
{
    const Horizontal where = moon();
    if (where.elevation < 0)
        return "Error.";
    m_settings.azOffset = 0;
    m_settings.azOffset = float(where.azimuth) - rawAzimuth();
    m_settings.elOffset = float(where.elevation) - elevationAt(m_el.reading());
    settingChanged();
    return "Heading calibrated.  Az: " + number(whole(where.azimuth)) +
           " El: " + number(whole(where.elevation));
}

} // namespace pivotrix::sim
