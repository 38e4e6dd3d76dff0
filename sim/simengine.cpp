#include "sim/simengine.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pivotrix::sim {
namespace {

// Drive voltage (PWM) for X1..X4.
constexpr std::array<int, 4> SpeedVoltages{64, 128, 191, 253};

} // namespace

SimEngine::SimEngine(const SimOptions &options)
    : m_options(options)
    , m_debugPeriod(options.debugPeriod)
{
    m_az.count = AzimuthPowerOnCount;
    m_el.count = ElevationPowerOnCount;
    powerOn(Millis(0));
}

void SimEngine::powerOn(Millis at)
{
    // Everything a restart resets, and besides the uptime, the clock and the dump.
    startFromEeprom(at);
    m_poweredAt = at;
    m_lastWrite = at;
    m_calibrating = '\0';
    m_clockMs = PowerOnClock;
    m_clockSetAt = at;
    m_debugPeriod = m_options.debugPeriod;
    m_nextDump.reset();
}

void SimEngine::resetBoard(Millis now)
{
    // What it sent meanwhile is lost with the port's old receive queue.
    advance(now);
    powerOn(now + BootTime);
}

Millis SimEngine::wireTime(qsizetype bytes)
{
    // Ten bits a byte: start, eight data bits, stop.
    return Millis((bytes * 10 * 1000 + 9599) / 9600);
}

std::optional<Millis> SimEngine::nextDeadline() const
{
    // While O or F waits for its keystroke the firmware does nothing else.
    if (m_calibrating)
        return std::nullopt;
    std::optional<Millis> due;
    for (const std::optional<Millis> &event : {m_restartAt, m_saveAt, m_nextDump}) {
        if (event && (!due || *event < *due))
            due = event;
    }
    return due;
}

QByteArray SimEngine::advance(Millis now)
{
    QByteArray out;
    // Events in the order they fall due, the axes turning up to each.
    for (std::optional<Millis> due = nextDeadline(); due && *due <= now; due = nextDeadline()) {
        moveAxes(*due);
        if (m_restartAt && *m_restartAt <= *due) {
            restart();
            continue;
        }
        if (m_saveAt && *m_saveAt <= *due) {
            save();
            continue;
        }
        // A caller that comes late gets one block, as of the latest moment before the
        // next other event, not a backlog.
        Millis horizon = now;
        for (const std::optional<Millis> &event : {m_restartAt, m_saveAt}) {
            if (event)
                horizon = std::min(horizon, *event - Millis(1));
        }
        const Millis at = horizon - *due >= m_debugPeriod ? horizon : *due;
        moveAxes(at);
        const QByteArray block = debugBlock();
        out += block;
        // The next block follows the pause after this one has gone out on the line.
        m_nextDump = at + wireTime(block.size()) + m_debugPeriod;
    }
    moveAxes(now);
    return out;
}

void SimEngine::moveAxes(Millis until)
{
    if (until <= m_now)
        return;
    // Of the azimuth's readings due meanwhile only the last one shows, taken where the
    // antenna stood at its time.
    const Millis sinceRead = until - m_azimuthReadAt;
    if (sinceRead >= AzimuthReadPeriod) {
        turnAxes(until - sinceRead % AzimuthReadPeriod);
        readAzimuth();
    }
    turnAxes(until);
}

void SimEngine::turnAxes(Millis until)
{
    if (until <= m_now)
        return;
    moveAxis(m_az, until);
    moveAxis(m_el, until);
    m_now = until;
}

void SimEngine::moveAxis(Axis &axis, Millis until) const
{
    if (!axis.turning())
        return;
    const Millis giveUp = axis.startedAt + OperationTimeout;
    const Millis end = std::min(until, giveUp);
    if (end > m_now)
        axis.move(speed(axis) * double((end - m_now).count()) / 1000.0);
    if (until >= giveUp)
        axis.stop();
}

// X1..X4 set the azimuth's speed; the elevation always turns at the top one. The
// motor turns degrees; the pot counts them over the axis's travel.
double SimEngine::speed(const Axis &axis) const
{
    const bool az = &axis == &m_az;
    const double degrees = m_options.degreesPerSecond * (az ? m_speedSetting : 4) / 4.0;
    return degrees * (AnalogMax - AnalogMin) / (az ? AzimuthTravel : ElevationTravel);
}

int SimEngine::speedVoltage(const Axis &axis) const
{
    return SpeedVoltages[std::size_t((&axis == &m_az ? m_speedSetting : 4) - 1)];
}

void SimEngine::restart()
{
    // Uptime, clock and debug dump carry on.
    startFromEeprom(m_now);
}

void SimEngine::startFromEeprom(Millis at)
{
    // The set-up runs again from what the EEPROM keeps; the antenna stays where it is.
    m_settings = m_saved;
    m_dirty = false;
    m_saveAt.reset();
    m_az.stop();
    m_el.stop();
    m_speedSetting = 4;
    m_moonTracking = false;
    m_pins = Pins();
    m_line.clear();
    m_echo = m_overflow = false;
    m_restartAt.reset();
    m_bootedAt = at;
    readAzimuth();
}

void SimEngine::settingChanged()
{
    // The firmware checks all the time, so a change long after the last write is
    // written at once.
    if (!m_dirty)
        m_saveAt = std::max(m_now, m_lastWrite + AutoSaveDelay);
    m_dirty = true;
}

void SimEngine::save()
{
    m_saved = m_settings;
    m_dirty = false;
    m_saveAt.reset();
    m_lastWrite = m_now;
}

QByteArray SimEngine::receive(QByteArrayView bytes, Millis now)
{
    QByteArray out = advance(now);
    // A board still booting hears nothing.
    if (booting())
        return out;
    for (char c : bytes) {
        if (m_calibrating) {
            // The keystroke is swallowed whatever it is; nothing is echoed.
            out += finishCalibration();
            out += advance(now);
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c == '\\')
            m_echo = true;
        if (m_echo)
            out += c;
        if (c == '\n')
            continue;
        if (c == '\r') {
            out += runLine();
            // Whatever the command set in motion, e.g. the first block of the debug dump.
            out += advance(now);
        } else if (m_line.size() < MaxLineBytes) {
            m_line += c;
        } else {
            m_overflow = true;
        }
    }
    return out;
}

QByteArray SimEngine::runLine()
{
    const QByteArray line = std::exchange(m_line, {});
    const bool dropped = std::exchange(m_overflow, false);
    if (line.startsWith('\\') || line.startsWith('/')) {
        QByteArray reply;
        if (dropped)
            reply = line.startsWith("\\?") || line.startsWith("/?") ? "\\!??" : "Error.";
        else
            reply = runBackslash(QByteArrayView(line).sliced(1));
        m_echo = false;
        return "\r\n" + reply + "\r\n";
    }
    return (dropped ? QByteArray("?>") : runGs232(line)) + "\r\n";
}

QByteArray SimEngine::finishCalibration()
{
    // The pot's reading here becomes the calibrated end, and everything is written.
    const int analog = m_az.reading();
    (std::exchange(m_calibrating, '\0') == 'O' ? m_settings.analogCcw : m_settings.analogCw) =
        analog;
    save();
    return "Wrote to memory\r\n";
}

// The clock ---------------------------------------------------------------

qint64 SimEngine::clockMs() const
{
    return m_clockMs + (m_now - m_clockSetAt).count();
}

QByteArray SimEngine::clockText() const
{
    const qint64 ms = clockMs() + std::llround(m_settings.timezoneHours * 3600) * 1000;
    const QByteArray text = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                .toLatin1();
    return m_settings.timezoneHours == 0 ? text + 'Z' : text;
}

} // namespace pivotrix::sim
