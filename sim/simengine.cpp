#include "sim/simengine.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace pivotrix::sim {
namespace {

constexpr double AzimuthTravel = 450; // mechanical degrees between the azimuth end stops
constexpr double MaxElevation = 180;
constexpr int AnalogMin = 1;
constexpr int AnalogMax = 1023;
// Drive voltage (PWM) for X1..X4.
constexpr std::array<int, 4> SpeedVoltages{64, 128, 191, 253};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool oneOf(char c, std::string_view set)
{
    return set.find(c) != std::string_view::npos;
}

QByteArray number(long long value)
{
    return QByteArray::number(value);
}

// The C library's printf follows the process locale; replies never do.
QByteArray fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0.00"
    return QByteArray::number(rounded, 'f', decimals);
}

// A reading with its whole part padded to three digits: 045.000000, +045.000000.
QByteArray padded(double value, bool withSign)
{
    QByteArray digits = fixed(std::abs(value), 6);
    while (digits.indexOf('.') < 3)
        digits.prepend('0');
    if (fixed(value, 6).startsWith('-'))
        return '-' + digits;
    return withSign ? '+' + digits : digits;
}

// Whole degrees as the firmware shows them: truncated, after the last micro-degree of
// a computation's rounding error is gone.
long long whole(double degrees)
{
    return (long long)std::trunc(std::round(degrees * 1e6) / 1e6);
}

double compass(double degrees)
{
    const double heading = std::fmod(degrees, 360.0);
    return heading < 0 ? heading + 360 : heading;
}

// A number as a command's format takes it: an optional minus (where allowed), 1 to
// intDigits digits, then optionally a point and up to fracDigits digits.
std::optional<double> parseNumber(QByteArrayView text, qsizetype intDigits, qsizetype fracDigits,
                                  bool signAllowed = false)
{
    qsizetype i = 0;
    if (signAllowed && text.startsWith('-'))
        ++i;
    const qsizetype intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == intStart || i - intStart > intDigits)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const qsizetype fracStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i - fracStart > fracDigits)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return text.toByteArray().toDouble();
}

// The number at the start of a text, 0 when there is none (how the go-to queries read
// their argument).
double leadingNumber(QByteArrayView text)
{
    qsizetype i = 0;
    const bool negative = text.startsWith('-');
    if (negative || text.startsWith('+'))
        ++i;
    double value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double unit = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, unit /= 10)
            value += (text[i] - '0') * unit;
    }
    return negative ? -value : value;
}

// A short run of digits as a number.
std::optional<int> digitsValue(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// Axis ------------------------------------------------------------------------------------

void SimEngine::Axis::start(Motion how, Millis now)
{
    motion = how;
    startedAt = now;
}

void SimEngine::Axis::goTo(double mechanical, Millis now)
{
    target = std::clamp(mechanical, 0.0, span);
    if (target == position)
        stop();
    else
        start(Motion::ToTarget, now);
}

void SimEngine::Axis::move(double degrees)
{
    switch (motion) {
    case Motion::Idle:
        break;
    case Motion::ToTarget:
        if (std::abs(target - position) <= degrees) {
            position = target;
            motion = Motion::Idle;
        } else {
            position += target > position ? degrees : -degrees;
        }
        break;
    case Motion::Increasing:
        position = std::min(position + degrees, span);
        break;
    case Motion::Decreasing:
        position = std::max(position - degrees, 0.0);
        break;
    }
}

bool SimEngine::Axis::increasing() const
{
    return motion == Motion::Increasing || (motion == Motion::ToTarget && target > position);
}

double SimEngine::Axis::analog() const
{
    return AnalogMin + position / span * (AnalogMax - AnalogMin);
}

// Engine ----------------------------------------------------------------------------------

SimEngine::SimEngine(const SimOptions &options)
    : m_options(options)
    , m_clockMs(options.clockAtPowerOn)
    , m_debugPeriod(options.debugPeriod)
{
    m_az.span = AzimuthTravel;
    m_az.position = 0; // at the CCW end stop: pointing at the start point
    m_el.span = MaxElevation;
    m_el.position = 45;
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
        axis.move(speed() * double((end - m_now).count()) / 1000.0);
    if (until >= giveUp)
        axis.stop();
}

double SimEngine::speed() const
{
    return m_options.degreesPerSecond * m_speedSetting / 4.0;
}

int SimEngine::speedVoltage() const
{
    return SpeedVoltages[std::size_t(m_speedSetting - 1)];
}

void SimEngine::restart()
{
    // The set-up runs again from the EEPROM; uptime, clock and debug dump carry on.
    m_settings = m_saved;
    m_dirty = false;
    m_saveAt.reset();
    m_az.stop();
    m_el.stop();
    m_speedSetting = 4;
    m_line.clear();
    m_echo = m_overflow = false;
    m_restartAt.reset();
    m_bootedAt = m_now;
}

void SimEngine::settingChanged()
{
    if (!m_dirty)
        m_saveAt = m_now + AutoSaveDelay;
    m_dirty = true;
}

void SimEngine::save()
{
    m_saved = m_settings;
    m_dirty = false;
    m_saveAt.reset();
}

double SimEngine::rawAzimuthAt(double mechanical) const
{
    const Settings &s = m_settings;
    const double analog = AnalogMin + mechanical / AzimuthTravel * (AnalogMax - AnalogMin);
    // The pot's calibrated ends span the rotation capability from the start point.
    const double sensor =
        s.analogCw == s.analogCcw
            ? s.azStart
            : s.azStart + (analog - s.analogCcw) * s.azCapability / (s.analogCw - s.analogCcw);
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

QByteArray SimEngine::receive(QByteArrayView bytes, Millis now)
{
    QByteArray out = advance(now);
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
    const int analog = int(std::lround(m_az.analog()));
    (std::exchange(m_calibrating, '\0') == 'O' ? m_settings.analogCcw : m_settings.analogCw) =
        analog;
    save();
    return "Wrote to memory\r\n";
}

// GS-232 ---------------------------------------------------------------------------------

QByteArray SimEngine::runGs232(QByteArrayView line)
{
    if (line.isEmpty())
        return "?>";
    const char command = line[0];
    if (starting() && oneOf(command, "LRMPZOF"))
        return {};
    const auto threeDigits = [](QByteArrayView text) { return digitsValue(text.first(3)); };
    const int highestRaw = m_settings.azStart + m_settings.azCapability;

    switch (command) {
    case 'C':
        if (line.size() >= 2 && line[1] == '2')
            return positionReply('A', azimuth()) + positionReply('E', full() ? elevation() : 0);
        return positionReply('A', azimuth());
    case 'B':
        return full() ? positionReply('E', elevation()) : "?>";
    case 'M': {
        const std::optional<int> az = line.size() == 4 ? threeDigits(line.sliced(1)) : std::nullopt;
        if (!az || *az > highestRaw)
            return "?>";
        requestAzimuth(*az);
        return {};
    }
    case 'W': {
        if (!full()) {
            // Azimuth only: the first three digits; an elevation after them is ignored.
            const std::optional<int> az =
                line.size() >= 4 ? threeDigits(line.sliced(1)) : std::nullopt;
            if (!az || *az > highestRaw)
                return "?>";
            requestAzimuth(*az);
            return {};
        }
        const std::optional<int> az = line.size() == 8 ? threeDigits(line.sliced(1)) : std::nullopt;
        const std::optional<int> el =
            line.size() == 8 && line[4] == ' ' ? threeDigits(line.sliced(5)) : std::nullopt;
        if (!az || !el || *az > highestRaw || *el > MaxElevation)
            return "?>";
        requestAzimuth(*az);
        requestElevation(*el);
        return {};
    }
    case 'S':
        m_az.stop();
        m_el.stop();
        return {};
    case 'A':
        m_az.stop();
        return {};
    case 'L':
        m_az.start(Motion::Decreasing, m_now);
        return {};
    case 'R':
        m_az.start(Motion::Increasing, m_now);
        return "\n"; // the firmware's reply to R carries an extra LF
    case 'E':
    case 'U':
    case 'D':
        if (!full())
            return "?>";
        if (command == 'E')
            m_el.stop();
        else
            m_el.start(command == 'U' ? Motion::Increasing : Motion::Decreasing, m_now);
        return {};
    case 'X':
        if (line.size() < 2 || line[1] < '1' || line[1] > '4')
            return "?>";
        m_speedSetting = line[1] - '0';
        return "Speed X" + QByteArray(1, line[1]);
    case 'P':
        if (line.sliced(1).startsWith("36") || line.sliced(1).startsWith("45")) {
            const bool mode360 = line[1] == '3';
            m_settings.azCapability = mode360 ? 360 : 450;
            settingChanged();
            return mode360 ? "Mode 360 degree" : "Mode 450 degree";
        }
        return "?>";
    case 'Z': {
        const bool north = m_settings.azStart == 180;
        m_settings.azStart = north ? 0 : 180;
        settingChanged();
        return north ? "N Center" : "S Center";
    }
    case 'O':
    case 'F':
        m_calibrating = command;
        return command == 'O' ? "Rotate to full CCW and send keystroke..."
                              : "Rotate to full CW and send keystroke...";
    case 'H':
        // The help text is a build option that neither build has.
        return {};
    default:
        return "?>";
    }
}

// Backslash commands --------------------------------------------------------------------

QByteArray SimEngine::runBackslash(QByteArrayView command)
{
    if (command.isEmpty())
        return {};
    const QByteArrayView args = command.sliced(1);
    switch (command[0]) {
    case '?':
        return runQuery(args);
    case 'A':
        return calibrateAzimuth(args);
    case 'B':
        return full() ? calibrateElevation(args) : QByteArray();
    case 'C':
        return full() ? clockText() : QByteArray();
    case 'D':
        return setDebug(args);
    case 'E':
        // The EEPROM gets the defaults now; the unit takes them up when it restarts.
        m_saved = Settings();
        m_dirty = false;
        m_saveAt.reset();
        m_restartAt = m_now + ResetDelay;
        return "Initialized eeprom, resetting unit in 5 seconds...";
    case 'G':
        return full() ? setLocator(args) : QByteArray();
    case 'I':
        return "Azimuth starting point is " + number(m_settings.azStart);
    case 'J':
        return "Azimuth rotation capability is " + number(m_settings.azCapability);
    case 'K':
        return "Az brake enabled.";
    case 'L':
        requestAzimuth(compass(azimuth() + 180));
        return {};
    case 'O':
        return full() ? setClock(args) : QByteArray();
    case 'Q':
        save();
        m_restartAt = m_now + ResetDelay;
        return "Settings saved in EEPROM, resetting unit in 5 seconds...";
    case 'V':
        return full() ? setTimezone(args) : QByteArray();
    case 'X':
        if (args != "0")
            return {};
        m_settings.azOffset = m_settings.elOffset = 0;
        settingChanged();
        return "Cleared calibration offsets";
    case '+':
        return cycleDisplayMode();
    default:
        // The firmware's other extended commands act on hardware this one does not
        // have: they answer like any command without reply text.
        return {};
    }
}

QByteArray SimEngine::calibrateAzimuth(QByteArrayView args)
{
    const std::optional<double> az = args.isEmpty() ? 0.0 : parseNumber(args, 4, 4);
    if (!az || *az >= 360)
        return "Error.";
    // The offset brings the raw reading here to the given heading.
    m_settings.azOffset = 0;
    m_settings.azOffset = *az - rawAzimuth();
    settingChanged();
    return "Azimuth calibrated to " + fixed(*az, 2);
}

QByteArray SimEngine::calibrateElevation(QByteArrayView args)
{
    const std::optional<double> el = args.isEmpty() ? 0.0 : parseNumber(args, 4, 4);
    if (!el || *el > MaxElevation)
        return "Error.";
    m_settings.elOffset = *el - m_el.position;
    settingChanged();
    return "Elevation calibrated to " + fixed(*el, 2);
}

QByteArray SimEngine::setDebug(QByteArrayView args)
{
    if (const std::optional<int> seconds = digitsValue(args))
        m_debugPeriod = std::chrono::seconds(*seconds);
    if (m_nextDump) {
        m_nextDump.reset();
    } else {
        // At once, once the controller has been up for a period.
        m_nextDump = std::max(m_now, m_debugPeriod);
    }
    return {};
}

QByteArray SimEngine::setLocator(QByteArrayView args)
{
    const std::optional<GeoPosition> centre = locatorCentre(args);
    if (!centre)
        return "Error.  Usage \\Gxxxxxx";
    m_settings.where = *centre;
    settingChanged();
    return "Coordinates set to: " + fixed(centre->latitude, 4) + ' ' + fixed(centre->longitude, 4);
}

QByteArray SimEngine::setClock(QByteArrayView args)
{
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

QByteArray SimEngine::setTimezone(QByteArrayView args)
{
    const std::optional<double> hours = parseNumber(args, 4, 3, true);
    if (!hours || *hours < -24 || *hours > 24)
        return "Error.";
    m_settings.timezoneHours = *hours;
    settingChanged();
    return "Timezone offset set to " + fixed(*hours, 2);
}

QByteArray SimEngine::cycleDisplayMode()
{
    static const char *const modes[] = {"Normal", "Raw Degrees", "+Overlap"};
    m_settings.azDisplayMode = (m_settings.azDisplayMode + 1) % 3;
    settingChanged();
    return QByteArray("Azimuth Display Mode: ") + modes[m_settings.azDisplayMode];
}

// \? queries ----------------------------------------------------------------------------

QByteArray SimEngine::runQuery(QByteArrayView query)
{
    const QByteArrayView letters = query.first(std::min<qsizetype>(query.size(), 2));
    const QByteArrayView args = query.sliced(letters.size());
    const QByteArray ok = "\\!OK" + letters.toByteArray();
    // Only these queries name themselves when they fail.
    const bool namesItself =
        letters == "GA" || letters == "GE" || letters == "EL" || letters == "ES" || letters == "CL";
    const QByteArray failed = namesItself ? "\\!??" + letters.toByteArray() : QByteArray("\\!??");
    const auto status = [](const Axis &axis) { return axis.turning() ? "1" : "0"; };

    if (letters == "CV")
        return ok + CodeVersion;
    if (letters == "AZ")
        return ok + padded(rawAzimuth(), false);
    if (letters == "EL")
        return full() ? "\\!OKFS" + padded(elevation(), true) : failed; // FS: as the firmware
    if (letters == "FS") {
        return "\\!OKFS" + padded(azimuth(), false) + ',' +
               (full() ? padded(elevation(), true) : QByteArray()) + ',' + status(m_az) + ',' +
               (full() ? status(m_el) : "") + ",,,;";
    }
    if (letters == "CL")
        return full() ? ok + clockText() : failed;
    if (letters == "AS")
        return ok + status(m_az);
    if (letters == "ES")
        return full() ? ok + status(m_el) : failed;
    if (letters == "RL" || letters == "RR") {
        m_az.start(letters == "RR" ? Motion::Increasing : Motion::Decreasing, m_now);
        return ok;
    }
    if (letters == "RU" || letters == "RD") {
        if (full())
            m_el.start(letters == "RU" ? Motion::Increasing : Motion::Decreasing, m_now);
        return ok;
    }
    if (letters == "AO" || letters == "AF" || letters == "PG")
        return ok;
    if (letters == "SS" || letters == "SA" || letters == "SE") {
        if (letters != "SE")
            m_az.stop();
        if (letters != "SA")
            m_el.stop();
        return ok;
    }
    if (letters == "GA") {
        const double az = leadingNumber(args);
        if (az < 0 || az >= 451)
            return failed;
        requestAzimuth(az);
        return ok;
    }
    if (letters == "GE") {
        const double el = leadingNumber(args);
        if (!full() || el < 0 || el > MaxElevation)
            return failed;
        requestElevation(el);
        return ok;
    }
    // Not a slip: the firmware answers its reboot query with \!?? and reboots all the same.
    if (letters == "RB")
        m_restartAt = m_now + ResetDelay;
    return failed;
}

// The clock, the debug dump ---------------------------------------------------------------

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
    const auto current = [this](const Axis &axis) {
        return number(axis.turning() ? speedVoltage() : 0);
    };

    QByteArray out = "debug: \t" + QByteArray(CodeVersion) + "\t\t";
    if (full()) {
        out += clockText() + '\t' + fixed(s.where.latitude, 4) + ' ' + fixed(s.where.longitude, 4) +
               ' ' + locatorOf(s.where) + "\t\t";
    } else {
        out += "Uptime:" + number(m_now.count() / 1000) + "\t\t";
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
           "  AZ_Speed_Norm:" + number(speedVoltage()) + "  Current:" + current(m_az) +
           "  Offset:" + fixed(s.azOffset, 2) + "\r\n";

    if (full()) {
        out += "\tEL:" + state(m_el, "UP", "DOWN") + "  Q:" + queue(m_el) +
               "  EL:" + number(whole(elevation()));
        if (m_el.motion == Motion::ToTarget) {
            out += "  Target:" + number(whole(m_el.target + s.elOffset)) +
                   "  Secs_left:" + secondsLeft(m_el);
        }
        out += "  EL_Analog:" + number(std::lround(m_el.analog())) +
               "  Range:" + number(AnalogMin) + '-' + number(AnalogMax) +
               "  EL_Speed_Norm:" + number(speedVoltage()) + "  Current:" + current(m_el) +
               "  Offset:" + fixed(s.elOffset, 2) + "\r\n";
        const Horizontal moon = moonPosition(clockMs(), s.where);
        out += "\tmoon: AZ:" + fixed(moon.azimuth, 2) + " EL:" + fixed(moon.elevation, 2) +
               "  TRACKING_INACTIVE \r\n";
    }
    out += m_dirty ? "\tCONFIG_DIRTY\r\n" : "\tCONFIG_NOT_DIRTY\r\n";
    out += "\n\n\n\r\n";
    return out;
}

} // namespace pivotrix::sim
