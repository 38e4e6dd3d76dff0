// The backslash commands: a letter and its arguments after the backslash (or slash).
#include "sim/arguments.h"
#include "sim/replyformat.h"
#include "sim/simengine.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>

namespace pivotrix::sim {
QByteArray SimEngine::runBackslash(QByteArrayView command)
{
    static const std::map<char, Handler> handlers{
        {'A', &SimEngine::calibrateAzimuth},
        {'B', &SimEngine::calibrateElevation},
        {'C', &SimEngine::showClock},
        {'D', &SimEngine::toggleDebug},
        {'E', &SimEngine::initializeEeprom},
        {'G', &SimEngine::setLocator},
        {'I', &SimEngine::startingPoint},
        {'J', &SimEngine::rotationCapability},
        {'K', &SimEngine::brake},
        {'L', &SimEngine::longPath},
        {'O', &SimEngine::setClock},
        {'Q', &SimEngine::saveAndRestart},
        {'V', &SimEngine::setTimezone},
        {'X', &SimEngine::clearOffsetsOrCalibrate},
        {'+', &SimEngine::cycleDisplayMode},
        {'M', &SimEngine::moonTracking},
    };
    if (command.isEmpty())
        return {};
    if (command[0] == '?')
        return runQuery(command.sliced(1));
    const auto handler = handlers.find(command[0]);
    // The firmware's other extended commands act on hardware this one does not have:
    // they answer like any command without reply text.
    return handler == handlers.end() ? QByteArray() : (this->*handler->second)(command.sliced(1));
}

QByteArray SimEngine::calibrateAzimuth(QByteArrayView args)
{
    const std::optional<double> az = args.isEmpty() ? 0.0 : parseNumber(args, 4, 4);
    if (!az || *az > 360)
        return "Error.";
    calibrateAzimuthTo(float(*az));
    settingChanged();
    return "Azimuth calibrated to " + fixed(*az, 2);
}

QByteArray SimEngine::calibrateElevation(QByteArrayView args)
{
    if (!full())
        return {};
    const std::optional<double> el = args.isEmpty() ? 0.0 : parseNumber(args, 4, 4);
    if (!el || *el > ElevationTravel)
        return "Error.";
    m_settings.elOffset = float(*el) - elevationAt(m_el.reading());
    settingChanged();
    return "Elevation calibrated to " + fixed(*el, 2);
}

QByteArray SimEngine::showClock(QByteArrayView)
{
    return full() ? clockText() : QByteArray();
}

QByteArray SimEngine::toggleDebug(QByteArrayView args)
{
    if (const std::optional<int> seconds = digitsValue(args))
        m_debugPeriod = std::chrono::seconds(*seconds);
    if (m_nextDump) {
        m_nextDump.reset();
    } else {
        // At once, once the controller has been up for a period.
        m_nextDump = std::max(m_now, m_poweredAt + m_debugPeriod);
    }
    return {};
}

QByteArray SimEngine::initializeEeprom(QByteArrayView)
{
    // The EEPROM gets the defaults now; the unit takes them up when it restarts.
    m_saved = Settings();
    m_dirty = false;
    m_saveAt.reset();
    m_lastWrite = m_now;
    m_restartAt = m_now + ResetDelay;
    return "Initialized eeprom, resetting unit in 5 seconds...";
}

QByteArray SimEngine::setLocator(QByteArrayView args)
{
    if (!full())
        return {};
    const std::optional<GeoPosition> centre = locatorCentre(args);
    if (!centre)
        return "Error.  Usage \\Gxxxxxx";
    m_settings.where = *centre;
    settingChanged();
    return "Coordinates set to: " + fixed(centre->latitude, 4) + ' ' + fixed(centre->longitude, 4);
}

// \I reports the starting point, \Ix[x][x] sets it to the number's whole part: any
// number, and 0 for what is not one (the firmware never refuses). The offset stays.
QByteArray SimEngine::startingPoint(QByteArrayView args)
{
    if (args.isEmpty())
        return "Azimuth starting point is " + number(m_settings.azStart);
    m_settings.azStart = wholeStart(leadingNumber(args));
    settingChanged();
    return "Azimuth starting point set to " + number(m_settings.azStart);
}

// \J reports the rotation capability, \Jx[x][x] sets it.
QByteArray SimEngine::rotationCapability(QByteArrayView args)
{
    if (args.isEmpty())
        return "Azimuth rotation capability is " + number(m_settings.azCapability);
    const std::optional<int> capability = args.size() <= 3 ? digitsValue(args) : std::nullopt;
    if (!capability || *capability <= 0 || *capability > 450)
        return "Error.  Format: \\Jx[x][x]";
    m_settings.azCapability = *capability;
    settingChanged();
    return "Azimuth rotation capability set to " + number(*capability);
}

// \K reports the brake, \K0 enables it, \K1 disables it; the firmware looks at the
// first digit only.
QByteArray SimEngine::brake(QByteArrayView args)
{
    if (!args.isEmpty()) {
        if (args[0] != '0' && args[0] != '1')
            return "Error.";
        m_settings.azBrakeDisabled = args[0] == '1';
        settingChanged();
    }
    return m_settings.azBrakeDisabled ? "Az brake disabled." : "Az brake enabled.";
}

QByteArray SimEngine::longPath(QByteArrayView)
{
    requestAzimuth(compass(azimuth() + 180));
    return {};
}

QByteArray SimEngine::setClock(QByteArrayView args)
{
    if (!full())
        return {};
    const char *usage = "Error. Usage: \\OYYYYMMDDHHmm[ss]";
    if ((args.size() != 12 && args.size() != 14) || !std::all_of(args.begin(), args.end(), isDigit))
        return usage;
    const auto field = [args](qsizetype pos, qsizetype len) {
        return *digitsValue(args.sliced(pos, len));
    };
    const QDate date(field(0, 4), field(4, 2), field(6, 2));
    const QTime time(field(8, 2), field(10, 2), args.size() == 14 ? field(12, 2) : 0);
    if (date.year() < 2021 || date.year() > 2069 || !date.isValid() || !time.isValid())
        return usage;
    m_clockMs = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    m_clockSetAt = m_now;
    return "Clock set to " + clockText();
}

QByteArray SimEngine::saveAndRestart(QByteArrayView)
{
    save();
    m_restartAt = m_now + ResetDelay;
    return "Settings saved in EEPROM, resetting unit in 5 seconds...";
}

QByteArray SimEngine::setTimezone(QByteArrayView args)
{
    if (!full())
        return {};
    const std::optional<double> hours = parseNumber(args, 4, 3, true);
    if (!hours || *hours < -24 || *hours > 24)
        return "Error.";
    m_settings.timezoneHours = *hours;
    settingChanged();
    return "Timezone offset set to " + fixed(*hours, 2);
}

// \X0 clears the offsets, \XM calibrates to the moon; sun tracking (\XS) is in
// neither build.
QByteArray SimEngine::clearOffsetsOrCalibrate(QByteArrayView args)
{
    if (args == "M" && full())
        return calibrateToMoon();
    if (args != "0")
        return "?>";
    clearOffsets();
    settingChanged();
    return "Cleared calibration offsets";
}

QByteArray SimEngine::cycleDisplayMode(QByteArrayView)
{
    static const char *const modes[] = {"Normal", "Raw Degrees", "+Overlap"};
    m_settings.azDisplayMode = (m_settings.azDisplayMode + 1) % 3;
    settingChanged();
    return QByteArray("Azimuth Display Mode: ") + modes[m_settings.azDisplayMode];
}

} // namespace pivotrix::sim
