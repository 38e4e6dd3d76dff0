// The debug dump: what the controller sends on its own while \D has it on. A block is
// a header line, a line per axis, the moon's line (full build) and the settings' state.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {
namespace {

// The caller supplies the direction words, since the azimuth turns CW or CCW and the elevation UP
// or DOWN. An axis at rest is IDLE whichever way it last turned.
QByteArray state(const Axis &axis, const char *up, const char *down)
{
    if (!axis.turning())
        return "IDLE";
    return QByteArray("NORMAL_") + (axis.increasing() ? up : down);
}

// A turn by hand (L, R, U, D) has no target and shows "-", even while state() reports movement.
QByteArray queue(const Axis &axis)
{
    return axis.motion == Axis::Motion::ToTarget ? "IN_PROGRESS_TO_TARGET" : "-";
}

} // namespace

// Only reads the engine's state and returns the text; sending it is the caller's part. The stock
// build leaves out the elevation and moon lines.
QByteArray SimEngine::debugBlock() const
{
    QByteArray out = dumpHeader() + dumpAzimuth();
    if (full())
        out += dumpElevation() + dumpMoon();
    out += m_dirty ? "\tCONFIG_DIRTY\r\n" : "\tCONFIG_NOT_DIRTY\r\n";
    return out + "\n\n\n\r\n";
}

QByteArray SimEngine::dumpHeader() const
{
    const Settings &s = m_settings;
    QByteArray out = "debug: \t" + QByteArray(CodeVersion) + "\t\t";
    if (full()) {
        out += clockText() + '\t' + fixed(s.where.latitude, 4) + ' ' + fixed(s.where.longitude, 4) +
               ' ' + locatorOf(s.where) + "\t\t";
    } else {
        // Whole seconds, cut and not rounded: 1999 ms after power-on shows 1.
        out += "Uptime:" + number((m_now - m_poweredAt).count() / 1000) + "\t\t";
    }
    return out + (m_options.gs232a ? "GS-232A" : "GS-232B") + "\r\n";
}

// Counts from the start of the axis's movement, so it is used only while a target is being
// approached. Part seconds are dropped (1500 ms left shows 1), and an overdue movement shows 0,
// not a negative number.
QByteArray SimEngine::secondsLeft(const Axis &axis) const
{
    return number(
        std::max<long long>(0, (OperationTimeout - (m_now - axis.startedAt)).count() / 1000));
}

// Start and Raw_Az_Range come from azStart, which \A and \X0 shift by the size of the offset. They
// can therefore differ from sensorStart, which limits the targets of M and W. With a start of 180
// and a capability of 450 the range reads 180-630.
QByteArray SimEngine::dumpAzimuth() const
{
    const Settings &s = m_settings;
    QByteArray out = "\tAZ:" + state(m_az, "CW", "CCW") + "  Q:" + queue(m_az) +
                     "  AZ:" + number(whole(azimuth())) + "  AZ_raw:" + number(whole(rawAzimuth()));
    if (m_az.motion == Motion::ToTarget) {
        // The target is stored as a raw angle, so it appears twice: as a heading and as stored.
        out += "  Target:" + number(whole(compass(m_azTargetRaw))) +
               "  Target_raw: " + number(whole(m_azTargetRaw)) + "  Secs_left:" + secondsLeft(m_az);
    }
    // Current is the speed setting, also while idle.
    return out + "  Analog:" + number(m_az.reading()) + "  Range:" + number(s.analogCcw) + '-' +
           number(s.analogCw) + "  Start:" + number(s.azStart) +
           "  Rotation_Capability:" + number(s.azCapability) +
           "  Raw_Az_Range:" + number(s.azStart) + '-' + number(s.azStart + s.azCapability) +
           "  AZ_Speed_Norm:" + number(speedVoltage(m_az)) +
           "  Current:" + number(speedVoltage(m_az)) + "  Offset:" + fixed(s.azOffset, 2) + "\r\n";
}

// The range printed is the fixed analog one, where the azimuth line prints the two ends held in
// the settings.
QByteArray SimEngine::dumpElevation() const
{
    QByteArray out = "\tEL:" + state(m_el, "UP", "DOWN") + "  Q:" + queue(m_el) +
                     "  EL:" + number(whole(elevation()));
    if (m_el.motion == Motion::ToTarget) {
        out += "  Target:" + number(whole(m_elTarget)) + "  Secs_left:" + secondsLeft(m_el);
    }
    return out + "  EL_Analog:" + number(m_el.reading()) + "  Range:" + number(AnalogMin) + '-' +
           number(AnalogMax) + "  EL_Speed_Norm:" + number(speedVoltage(m_el)) +
           "  Current:" + number(speedVoltage(m_el)) + "  Offset:" + fixed(m_settings.elOffset, 2) +
           "\r\n";
}

// Where the moon stands seen from the place at the clock's time; the line ends in a
// blank.
QByteArray SimEngine::dumpMoon() const
{
    // Worked out anew for each block, whether or not tracking is on.
    const Horizontal where = moon();
    return "\tmoon: AZ:" + fixed(where.azimuth, 2) + " EL:" + fixed(where.elevation, 2) +
           (m_moonTracking ? "  TRACKING_ACTIVE \r\n" : "  TRACKING_INACTIVE \r\n");
}

} // namespace pivotrix::sim
