#include "sim/simengine.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace pivotrix::sim {
namespace {

constexpr double MaxElevation = 180;

QByteArray formatted(const char *format, double value)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    return QByteArray(buf, std::clamp(n, 0, int(sizeof buf) - 1));
}

QByteArray number(long long value)
{
    return QByteArray::number(value);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as the commands take it: an optional minus (where allowed), 1 to intDigits
// digits, then optionally a point and up to fracDigits digits.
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
    const double value = text.toByteArray().toDouble();
    return value == 0 ? 0.0 : value; // no "-0.00" in the replies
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

// The centre of a six-character Maidenhead locator as latitude, longitude.
std::optional<std::pair<double, double>> locatorCentre(QByteArrayView loc)
{
    const auto within = [](char c, char first, char last) { return c >= first && c <= last; };
    if (loc.size() != 6 || !within(loc[0], 'A', 'R') || !within(loc[1], 'A', 'R') ||
        !isDigit(loc[2]) || !isDigit(loc[3]) || !within(loc[4], 'A', 'X') ||
        !within(loc[5], 'A', 'X'))
        return std::nullopt;
    const double lon =
        (loc[0] - 'A') * 20.0 - 180 + (loc[2] - '0') * 2.0 + (loc[4] - 'A') * (2.0 / 24) + 1.0 / 24;
    const double lat =
        (loc[1] - 'A') * 10.0 - 90 + (loc[3] - '0') * 1.0 + (loc[5] - 'A') * (1.0 / 24) + 1.0 / 48;
    return std::pair(lat, lon);
}

// A heading in [0, 360), whatever the turns and offsets added up to.
double compass(double degrees)
{
    const double heading = std::fmod(degrees, 360.0);
    return heading < 0 ? heading + 360 : heading;
}

long long whole(double degrees)
{
    return std::llround(degrees);
}

} // namespace

void SimEngine::Axis::goTo(double rawTarget)
{
    target = std::clamp(rawTarget, 0.0, max);
    motion = target == raw ? Motion::Idle : Motion::ToTarget;
}

void SimEngine::Axis::move(double degrees)
{
    switch (motion) {
    case Motion::Idle:
        break;
    case Motion::ToTarget:
        if (std::abs(target - raw) <= degrees) {
            raw = target;
            motion = Motion::Idle;
        } else {
            raw += target > raw ? degrees : -degrees;
        }
        break;
    case Motion::Increasing:
        // Past the end stop already (after P36): stay where it is.
        if (raw + degrees >= max) {
            raw = std::max(raw, max);
            motion = Motion::Idle;
        } else {
            raw += degrees;
        }
        break;
    case Motion::Decreasing:
        if (raw - degrees <= 0) {
            raw = std::min(raw, 0.0);
            motion = Motion::Idle;
        } else {
            raw -= degrees;
        }
        break;
    }
}

bool SimEngine::Axis::increasing() const
{
    return motion == Motion::Increasing || (motion == Motion::ToTarget && target > raw);
}

QByteArray SimEngine::Axis::stateText(const char *increasingText, const char *decreasingText) const
{
    if (motion == Motion::Idle)
        return "IDLE";
    return increasing() ? increasingText : decreasingText;
}

SimEngine::SimEngine(const SimOptions &options)
    : m_options(options)
    , m_clockMs(options.clockAtPowerOn)
{
    m_az.raw = 180;
    m_az.max = m_settings.rotationCapability;
    m_el.raw = 45;
    m_el.max = MaxElevation;
}

std::optional<Millis> SimEngine::nextDeadline() const
{
    if (m_nextDump && m_restartAt)
        return std::min(*m_nextDump, *m_restartAt);
    return m_nextDump ? m_nextDump : m_restartAt;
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
        // A caller that comes late gets only the latest dump that fell due, not a backlog.
        const Millis period = m_options.debugPeriod;
        const Millis horizon = m_restartAt ? std::min(now, *m_restartAt - Millis(1)) : now;
        const Millis latest = *m_nextDump + (horizon - *m_nextDump) / period * period;
        moveAxes(latest);
        out += debugBlock();
        m_nextDump = latest + period;
    }
    moveAxes(now);
    return out;
}

void SimEngine::moveAxes(Millis until)
{
    if (until <= m_now)
        return;
    const double degrees = speed() * double((until - m_now).count()) / 1000.0;
    m_az.move(degrees);
    m_el.move(degrees);
    m_now = until;
}

double SimEngine::speed() const
{
    return m_options.degreesPerSecond * m_speedSetting / 4.0;
}

double SimEngine::azimuth() const
{
    return compass(m_az.raw + m_settings.azOffset);
}

void SimEngine::restart()
{
    m_settings = m_saved;
    m_dirty = false;
    m_az.stop();
    m_el.stop();
    m_az.max = m_settings.rotationCapability;
    m_speedSetting = 4;
    m_line.clear();
    m_echo = m_overflow = false;
    m_nextDump.reset();
    m_restartAt.reset();
    m_bootedAt = m_now;
}

QByteArray SimEngine::receive(QByteArrayView bytes, Millis now)
{
    QByteArray out = advance(now);
    for (char c : bytes) {
        if (c == '\n')
            continue;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c == '\\')
            m_echo = true;
        if (m_echo)
            out += c;
        if (c == '\r') {
            out += runLine();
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
    QByteArray out;
    if (std::exchange(m_echo, false))
        out += "\r\n";
    const QByteArray line = std::exchange(m_line, {});
    // A bare CR (some clients send one after each command) runs nothing and says nothing.
    if (line.isEmpty())
        return out;
    QByteArray reply;
    if (std::exchange(m_overflow, false))
        reply = line.startsWith("\\?") ? "\\!??" : line.startsWith('\\') ? "Error." : "?>";
    else if (line.startsWith('\\'))
        reply = runBackslash(QByteArrayView(line).sliced(1));
    else
        reply = runGs232(line);
    return out + reply + "\r\n";
}

QByteArray SimEngine::runGs232(QByteArrayView line)
{
    struct Command
    {
        QByteArrayView name;
        bool takesArgs;
        Gs232Handler run;
    };
    static const Command commands[] = {
        {"C2", false, &SimEngine::gsPosition},   {"C", false, &SimEngine::gsAzimuth},
        {"B", false, &SimEngine::gsElevation},   {"M", true, &SimEngine::gsMoveAzimuth},
        {"W", true, &SimEngine::gsMoveBoth},     {"S", false, &SimEngine::gsStopAll},
        {"A", false, &SimEngine::gsStopAzimuth}, {"E", false, &SimEngine::gsStopElevation},
        {"L", false, &SimEngine::gsLeft},        {"R", false, &SimEngine::gsRight},
        {"U", false, &SimEngine::gsUp},          {"D", false, &SimEngine::gsDown},
        {"X", true, &SimEngine::gsSpeed},        {"P", true, &SimEngine::gsRotationMode},
        {"H", false, &SimEngine::gsHelp},
    };
    for (const Command &command : commands) {
        if (command.takesArgs ? line.startsWith(command.name) : line == command.name) {
            if (auto reply = (this->*command.run)(line.sliced(command.name.size())))
                return *reply;
            break;
        }
    }
    return "?>";
}

QByteArray SimEngine::runBackslash(QByteArrayView command)
{
    struct Command
    {
        char letter;
        BackslashHandler run;
    };
    static const Command commands[] = {
        {'A', &SimEngine::bsCalibrateAzimuth},
        {'B', &SimEngine::bsCalibrateElevation},
        {'C', &SimEngine::bsClock},
        {'D', &SimEngine::bsDebug},
        {'E', &SimEngine::bsInitEeprom},
        {'G', &SimEngine::bsLocator},
        {'L', &SimEngine::bsLongPath},
        {'O', &SimEngine::bsSetClock},
        {'Q', &SimEngine::bsSave},
        {'V', &SimEngine::bsTimezone},
    };
    if (command.startsWith('?'))
        return runQuery(command.sliced(1));
    if (!command.isEmpty()) {
        for (const Command &c : commands) {
            if (c.letter == command[0])
                return (this->*c.run)(command.sliced(1));
        }
    }
    // The controller's other extended commands act on hardware this one does not have:
    // they answer like any command without reply text.
    return {};
}

QByteArray SimEngine::runQuery(QByteArrayView query)
{
    struct Query
    {
        QByteArrayView letters;
        QueryHandler run;
    };
    static const Query queries[] = {
        {"AZ", &SimEngine::qAzimuth},     {"EL", &SimEngine::qElevation},
        {"CL", &SimEngine::qClock},       {"CV", &SimEngine::qVersion},
        {"PG", &SimEngine::qPing},        {"SS", &SimEngine::qStopAll},
        {"SA", &SimEngine::qStopAzimuth}, {"SE", &SimEngine::qStopElevation},
        {"GA", &SimEngine::qGoAzimuth},   {"GE", &SimEngine::qGoElevation},
    };
    if (query.size() >= 2) {
        const QByteArrayView letters = query.first(2);
        for (const Query &q : queries) {
            if (q.letters == letters) {
                const std::optional<QByteArray> value = (this->*q.run)(query.sliced(2));
                return (value ? "\\!OK" : "\\!??") + letters.toByteArray() +
                       value.value_or(QByteArray());
            }
        }
    }
    return "\\!??";
}

QByteArray SimEngine::clockText() const
{
    const qint64 ms = m_clockMs + (m_now - m_clockSetAt).count() +
                      std::llround(m_settings.timezoneHours * 3600) * 1000;
    const QByteArray text = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                .toLatin1();
    return m_settings.timezoneHours == 0 ? text + 'Z' : text;
}

QByteArray SimEngine::debugBlock() const
{
    const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(m_now - m_bootedAt);
    const auto queued = [](const Axis &axis, long long reportedTarget) {
        return axis.motion == Motion::ToTarget ? number(reportedTarget) : QByteArray("-");
    };
    const long long azTarget = whole(compass(m_az.target + m_settings.azOffset)) % 360;
    // The azimuth pot spans 0-1023 over one turn.
    const long long analog = std::clamp(whole(m_az.raw * 1023 / 360), 0LL, 1023LL);

    QByteArray out;
    out += "debug: \t" + QByteArray(CodeVersion) + "\t\tUptime:" + number(uptime.count()) + "\t\t" +
           (m_options.gs232a ? "GS-232A" : "GS-232B") + "\r\n";
    out += "\tAZ:" + m_az.stateText("CW", "CCW") + "  Q:" + queued(m_az, azTarget) +
           "  AZ:" + number(whole(azimuth()) % 360) + "  AZ_raw:" + number(whole(m_az.raw)) +
           "  Analog:" + number(analog) + "  Range:0-1023  Start:180.00  Rotation_Capability:" +
           number(m_settings.rotationCapability) +
           "  Offset:" + formatted("%.2f", m_settings.azOffset) + "\r\n";
    out += "\tEL:" + m_el.stateText("UP", "DOWN") +
           "  Q:" + queued(m_el, whole(m_el.target + m_settings.elOffset)) +
           "  EL:" + number(whole(elevation())) + "  EL_raw:" + number(whole(m_el.raw)) +
           "  Offset:" + formatted("%.2f", m_settings.elOffset) + "\r\n";
    out += m_dirty ? "\tCONFIG_DIRTY\r\n" : "\tCONFIG_NOT_DIRTY\r\n";
    out += "\r\n\r\n\r\n";
    return out;
}

// GS-232 ---------------------------------------------------------------------------------

std::optional<QByteArray> SimEngine::gsAzimuth(QByteArrayView)
{
    const long long az = whole(azimuth()) % 360;
    return m_options.gs232a ? formatted("+0%03.0f", double(az))
                            : formatted("AZ=%03.0f", double(az));
}

std::optional<QByteArray> SimEngine::gsElevation(QByteArrayView)
{
    const double el = double(whole(elevation()));
    return m_options.gs232a ? formatted("+0%03.0f", el) : formatted("EL=%03.0f", el);
}

std::optional<QByteArray> SimEngine::gsPosition(QByteArrayView)
{
    return *gsAzimuth({}) + *gsElevation({});
}

std::optional<QByteArray> SimEngine::gsMoveAzimuth(QByteArrayView args)
{
    const std::optional<double> az = parseNumber(args, 3, 0);
    if (!az || *az > m_settings.rotationCapability)
        return std::nullopt;
    m_az.goTo(*az - m_settings.azOffset);
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsMoveBoth(QByteArrayView args)
{
    const qsizetype space = args.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    const std::optional<double> az = parseNumber(args.first(space), 3, 0);
    const std::optional<double> el = parseNumber(args.sliced(space + 1), 3, 0);
    if (!az || !el || *az > m_settings.rotationCapability || *el > MaxElevation)
        return std::nullopt;
    m_az.goTo(*az - m_settings.azOffset);
    m_el.goTo(*el - m_settings.elOffset);
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsStopAll(QByteArrayView)
{
    m_az.stop();
    m_el.stop();
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsStopAzimuth(QByteArrayView)
{
    m_az.stop();
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsStopElevation(QByteArrayView)
{
    m_el.stop();
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsLeft(QByteArrayView)
{
    m_az.motion = Motion::Decreasing;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsRight(QByteArrayView)
{
    m_az.motion = Motion::Increasing;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsUp(QByteArrayView)
{
    m_el.motion = Motion::Increasing;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsDown(QByteArrayView)
{
    m_el.motion = Motion::Decreasing;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsSpeed(QByteArrayView args)
{
    const std::optional<int> setting = args.size() == 1 ? digitsValue(args) : std::nullopt;
    if (!setting || *setting < 1 || *setting > 4)
        return std::nullopt;
    m_speedSetting = *setting;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsRotationMode(QByteArrayView args)
{
    if (args != "36" && args != "45")
        return std::nullopt;
    m_settings.rotationCapability = args == "36" ? 360 : 450;
    m_az.max = m_settings.rotationCapability;
    m_dirty = true;
    return QByteArray();
}

std::optional<QByteArray> SimEngine::gsHelp(QByteArrayView)
{
    return QByteArray("GS-232 commands:\r\n"
                      "C         report azimuth\r\n"
                      "B         report elevation\r\n"
                      "C2        report azimuth and elevation\r\n"
                      "Mxxx      turn to azimuth xxx\r\n"
                      "Wxxx yyy  turn to azimuth xxx and elevation yyy\r\n"
                      "L  R      rotate left (CCW), right (CW)\r\n"
                      "U  D      rotate up, down\r\n"
                      "A  E  S   stop azimuth, elevation, all\r\n"
                      "X1..X4    rotation speed, slowest to fastest\r\n"
                      "P36  P45  360 or 450 degree mode\r\n"
                      "H         this help");
}

// Backslash commands --------------------------------------------------------------------

QByteArray SimEngine::bsCalibrateAzimuth(QByteArrayView args)
{
    const std::optional<double> az = parseNumber(args, 4, 4);
    if (!az || *az > 360)
        return "Error.";
    m_settings.azOffset = *az - m_az.raw;
    m_dirty = true;
    return "Azimuth calibrated to " + formatted("%.2f", *az);
}

QByteArray SimEngine::bsCalibrateElevation(QByteArrayView args)
{
    const std::optional<double> el = parseNumber(args, 4, 4);
    if (!el || *el > MaxElevation)
        return "Error.";
    m_settings.elOffset = *el - m_el.raw;
    m_dirty = true;
    return "Elevation calibrated to " + formatted("%.2f", *el);
}

QByteArray SimEngine::bsClock(QByteArrayView)
{
    return clockText();
}

QByteArray SimEngine::bsDebug(QByteArrayView)
{
    if (m_nextDump)
        m_nextDump.reset();
    else
        m_nextDump = m_now + m_options.debugPeriod;
    return {};
}

QByteArray SimEngine::bsInitEeprom(QByteArrayView)
{
    m_saved = Settings();
    m_restartAt = m_now + ResetDelay;
    return "Initialized eeprom, resetting unit in 5 seconds...";
}

QByteArray SimEngine::bsLocator(QByteArrayView args)
{
    const auto centre = locatorCentre(args);
    if (!centre)
        return "Error.  Usage \\Gxxxxxx";
    m_settings.latitude = centre->first;
    m_settings.longitude = centre->second;
    m_dirty = true;
    return "Coordinates set to: " + formatted("%.4f", centre->first) + ' ' +
           formatted("%.4f", centre->second);
}

QByteArray SimEngine::bsLongPath(QByteArrayView)
{
    const double raw = m_az.raw + 180 <= m_az.max ? m_az.raw + 180 : m_az.raw - 180;
    m_az.goTo(raw);
    return {};
}

QByteArray SimEngine::bsSetClock(QByteArrayView args)
{
    const char *usage = "Error. Usage: \\OYYYYMMDDHHmm[ss]";
    if ((args.size() != 12 && args.size() != 14) || !std::all_of(args.begin(), args.end(), isDigit))
        return usage;
    const auto field = [args](qsizetype pos, qsizetype len) {
        return *digitsValue(args.sliced(pos, len));
    };
    const QDate date(field(0, 4), field(4, 2), field(6, 2));
    const QTime time(field(8, 2), field(10, 2), args.size() == 14 ? field(12, 2) : 0);
    if (!date.isValid() || !time.isValid())
        return usage;
    m_clockMs = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    m_clockSetAt = m_now;
    return "Clock set to " + clockText();
}

QByteArray SimEngine::bsSave(QByteArrayView)
{
    m_saved = m_settings;
    m_dirty = false;
    m_restartAt = m_now + ResetDelay;
    return "Settings saved in EEPROM, resetting unit in 5 seconds...";
}

QByteArray SimEngine::bsTimezone(QByteArrayView args)
{
    const std::optional<double> hours = parseNumber(args, 2, 2, true);
    if (!hours || *hours < -12 || *hours > 14)
        return "Error.";
    m_settings.timezoneHours = *hours;
    m_dirty = true;
    return "Timezone offset set to " + formatted("%.2f", *hours);
}

// \? queries ----------------------------------------------------------------------------

std::optional<QByteArray> SimEngine::qAzimuth(QByteArrayView)
{
    return formatted("%010.6f", azimuth());
}

std::optional<QByteArray> SimEngine::qElevation(QByteArrayView)
{
    return formatted("%+011.6f", elevation());
}

std::optional<QByteArray> SimEngine::qClock(QByteArrayView)
{
    return clockText();
}

std::optional<QByteArray> SimEngine::qVersion(QByteArrayView)
{
    return QByteArray(CodeVersion);
}

std::optional<QByteArray> SimEngine::qPing(QByteArrayView)
{
    return QByteArray();
}

std::optional<QByteArray> SimEngine::qStopAll(QByteArrayView)
{
    return gsStopAll({});
}

std::optional<QByteArray> SimEngine::qStopAzimuth(QByteArrayView)
{
    return gsStopAzimuth({});
}

std::optional<QByteArray> SimEngine::qStopElevation(QByteArrayView)
{
    return gsStopElevation({});
}

std::optional<QByteArray> SimEngine::qGoAzimuth(QByteArrayView args)
{
    const std::optional<double> az = parseNumber(args, 3, 6);
    if (!az || *az > m_settings.rotationCapability)
        return std::nullopt;
    m_az.goTo(*az - m_settings.azOffset);
    return QByteArray();
}

std::optional<QByteArray> SimEngine::qGoElevation(QByteArrayView args)
{
    const std::optional<double> el = parseNumber(args, 3, 6);
    if (!el || *el > MaxElevation)
        return std::nullopt;
    m_el.goTo(*el - m_settings.elOffset);
    return QByteArray();
}

} // namespace pivotrix::sim
