// The debug dump: what the controller sends on its own while \D has it on.
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {

QByteArray SimEngine::debugBlock() const
{
    const Settings &s = m_settings;
    const auto state = [](const Axis &axis, const char *up, const char *down) {
        if (!axis.turning())
            return QByteArray("IDLE");
        return QByteArray("NORMAL_") + (axis.increasing() ? up : down);
    };
    const auto queue = [](const Axis &axis) {
        return axis.motion == Motion::ToTarget ? "IN_PROGRESS_TO_TARGET" : "-";
    };
    const auto secondsLeft = [this](const Axis &axis) {
        return number(
            std::max<long long>(0, (OperationTimeout - (m_now - axis.startedAt)).count() / 1000));
    };

    QByteArray out = "debug: \t" + QByteArray(CodeVersion) + "\t\t";
    if (full()) {
        out += clockText() + '\t' + fixed(s.where.latitude, 4) + ' ' + fixed(s.where.longitude, 4) +
               ' ' + locatorOf(s.where) + "\t\t";
    } else {
        out += "Uptime:" + number((m_now - m_poweredAt).count() / 1000) + "\t\t";
    }
    out += QByteArray(m_options.gs232a ? "GS-232A" : "GS-232B") + "\r\n";

    out += "\tAZ:" + state(m_az, "CW", "CCW") + "  Q:" + queue(m_az) +
           "  AZ:" + number(whole(azimuth())) + "  AZ_raw:" + number(whole(rawAzimuth()));
    if (m_az.motion == Motion::ToTarget) {
        out += "  Target:" + number(whole(compass(m_azTargetRaw))) +
               "  Target_raw: " + number(whole(m_azTargetRaw)) + "  Secs_left:" + secondsLeft(m_az);
    }
    out += "  Analog:" + number(std::lround(m_az.analog())) + "  Range:" + number(s.analogCcw) +
           '-' + number(s.analogCw) + "  Start:" + number(s.azStart) +
           "  Rotation_Capability:" + number(s.azCapability) +
           "  Raw_Az_Range:" + number(s.azStart) + '-' + number(s.azStart + s.azCapability) +
           "  AZ_Speed_Norm:" + number(speedVoltage(m_az)) +
           "  Current:" + number(speedVoltage(m_az)) + "  Offset:" + fixed(s.azOffset, 2) + "\r\n";

    if (full()) {
        out += "\tEL:" + state(m_el, "UP", "DOWN") + "  Q:" + queue(m_el) +
               "  EL:" + number(whole(elevation()));
        if (m_el.motion == Motion::ToTarget) {
            out += "  Target:" + number(whole(m_el.target + s.elOffset)) +
                   "  Secs_left:" + secondsLeft(m_el);
        }
        out +=
            "  EL_Analog:" + number(std::lround(m_el.analog())) + "  Range:" + number(AnalogMin) +
            '-' + number(AnalogMax) + "  EL_Speed_Norm:" + number(speedVoltage(m_el)) +
            "  Current:" + number(speedVoltage(m_el)) + "  Offset:" + fixed(s.elOffset, 2) + "\r\n";
        const Horizontal where = moon();
        out += "\tmoon: AZ:" + fixed(where.azimuth, 2) + " EL:" + fixed(where.elevation, 2) +
               (m_moonTracking ? "  TRACKING_ACTIVE \r\n" : "  TRACKING_INACTIVE \r\n");
    }
    out += m_dirty ? "\tCONFIG_DIRTY\r\n" : "\tCONFIG_NOT_DIRTY\r\n";
    out += "\n\n\n\r\n";
    return out;
}

} // namespace pivotrix::sim
