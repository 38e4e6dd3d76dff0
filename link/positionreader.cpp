#include "link/positionreader.h"

#include "link/logtext.h"
#include "link/positionreply.h"

#include <QList>
#include <QVarLengthArray>

#include <cmath>
#include <utility>

namespace pivotrix {

bool Position::operator==(const Position &o) const
{
    return azimuth == o.azimuth && rawAzimuth == o.rawAzimuth && pastFullTurn == o.pastFullTurn &&
           elevation == o.elevation && state == o.state && target == o.target &&
           elevationState == o.elevationState && elevationTarget == o.elevationTarget &&
           readAt == o.readAt;
}

namespace {

constexpr int ReplyDecimals = 6; // \?AZ, \?EL and \?FS give six decimals

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A number as the controller prints it: an optional sign (only where allowed), digits,
// and exactly `decimals` decimals after a point (none and no point for 0). Anything
// else, a cut number included, is no number.
std::optional<double> number(QStringView s, int decimals, bool signAllowed)
{
    qsizetype i = 0;
    if (signAllowed && !s.isEmpty() && (s[0] == u'-' || s[0] == u'+'))
        ++i;
    const qsizetype intStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i == intStart)
        return std::nullopt;
    if (decimals > 0) {
        if (i >= s.size() || s[i] != u'.')
            return std::nullopt;
        ++i;
        const qsizetype fracStart = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i - fracStart != decimals)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A whole number with an optional minus, as the dump prints its fields.
std::optional<double> wholeNumber(QStringView s)
{
    return number(s, 0, !s.startsWith(u'+'));
}

// A decimal number of any precision, as the dump prints its offsets.
std::optional<double> decimalNumber(QStringView s)
{
    const qsizetype point = s.indexOf(u'.');
    if (point < 0)
        return std::nullopt;
    return number(s, int(s.size() - point - 1), !s.startsWith(u'+'));
}

// The raw azimuth of \?AZ and \?FS: a 0 in front when below 100 and another when below
// 10, then the value with six decimals (so -11 reads "00-11.000000"). The padding must
// agree with the value, which a garbled digit seldom keeps.
std::optional<double> rawReading(QStringView s)
{
    for (qsizetype pad = 0; pad <= 2 && pad < s.size(); ++pad) {
        if (pad > 0 && s[pad - 1] != u'0')
            break;
        const QStringView rest = s.sliced(pad);
        const QStringView digits = rest.startsWith(u'-') ? rest.sliced(1) : rest;
        // The value itself is printed without leading zeros (but "0.5").
        if (rest.startsWith(u'+') || (digits.size() > 1 && digits[0] == u'0' && isDigit(digits[1])))
            continue;
        const auto value = number(rest, ReplyDecimals, true);
        if (value && (*value < 100 ? 1 : 0) + (*value < 10 ? 1 : 0) == pad)
            return value;
    }
    return std::nullopt;
}

// The elevation of \?EL and \?FS: a sign, at least three digits, six decimals.
std::optional<double> signedReading(QStringView s)
{
    if (s.isEmpty() || (s[0] != u'+' && s[0] != u'-'))
        return std::nullopt;
    if (s.indexOf(u'.') < 4)
        return std::nullopt;
    return number(s, ReplyDecimals, true);
}

double compass(double degrees)
{
    const double heading = std::fmod(degrees, 360.0);
    return heading < 0 ? heading + 360 : heading;
}

// A dump field "Name:value"; null when the token is another field.
std::optional<QStringView> field(QStringView token, QStringView name)
{
    if (!token.startsWith(name))
        return std::nullopt;
    return token.sliced(name.size());
}

bool isStateName(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (!((c >= u'A' && c <= u'Z') || c == u'_'))
            return false;
    }
    return true;
}

// The fields of a dump line, kept on the stack: the reader sees every line of the dump.
using DumpFields = QVarLengthArray<QStringView, 8>;

// Whether decimalNumber() reads s, told without converting it where that is sure: the
// offset only proves that a dump line came whole, and converting an offset of hundreds
// of digits (the fuzzer makes them) at every cut of its line was most of the work.
// With at most 300 digits before the point, and a digit other than 0 within 300 places
// of it unless all are 0, the value is a double that neither overflows nor underflows;
// otherwise the conversion decides.
bool isDecimal(QStringView s)
{
    constexpr qsizetype SurePlaces = 300;
    qsizetype i = s.startsWith(u'-') ? 1 : 0;
    while (i < s.size() && s[i] == u'0')
        ++i;
    const qsizetype significant = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    const qsizetype point = i;
    if (point == (s.startsWith(u'-') ? 1 : 0) || point == s.size() || s[point] != u'.')
        return false;
    ++i;
    while (i < s.size() && s[i] == u'0')
        ++i;
    const qsizetype firstFraction = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i != s.size() || i == point + 1)
        return false;
    const bool zero = point == significant && firstFraction == s.size();
    if (point - significant <= SurePlaces &&
        (point > significant || zero || firstFraction - point <= SurePlaces))
        return true;
    return decimalNumber(s).has_value();
}

bool isOffset(QStringView token)
{
    return isDecimal(field(token, u"Offset:").value_or(QStringView()));
}

// The dump's axis line in its fields, which two blanks part. The last field, the
// offset, is the proof that the line came whole.
std::optional<DumpFields> dumpFields(QStringView line)
{
    QStringView rest = line.sliced(1);
    // The offset is looked for after the last two blanks, so that a line without one
    // is told before it is parted.
    const qsizetype lastGap = rest.lastIndexOf(u"  ");
    const QStringView offset = lastGap < 0 ? rest : rest.sliced(lastGap + 2);
    if (!isOffset(offset))
        return std::nullopt;
    DumpFields tokens;
    for (qsizetype gap; (gap = rest.indexOf(u"  ")) >= 0; rest = rest.sliced(gap + 2))
        tokens.append(rest.first(gap));
    tokens.append(rest);
    // Parted from the left, the last field starts elsewhere only after a run of three
    // blanks: then it starts with a blank and is no offset.
    if (tokens.size() < 5 || tokens.last().data() != offset.data())
        return std::nullopt;
    return tokens;
}

} // namespace

PositionReader::PositionReader(QObject *parent)
    : QObject(parent)
    , m_now([] { return Clock::now(); })
{}

void PositionReader::setClock(std::function<Clock::time_point()> now)
{
    m_now = std::move(now);
}

bool PositionReader::mayCarryPosition(QStringView line)
{
    if (line.isEmpty())
        return false;
    switch (line[0].unicode()) {
    case u'\t':
        return line.startsWith(u"\tAZ:") || line.startsWith(u"\tEL:");
    case u'A':
        return line.startsWith(u"AZ=");
    case u'E':
        return line.startsWith(u"EL=");
    case u'\\':
        return line.startsWith(u"\\!OKAZ") || line.startsWith(u"\\!OKFS") || line == u"\\!??EL";
    case u'+':
    case u'-':
        return true;
    default:
        // The echo of C, C2, C3 or B: the GS-232A reply that follows says only numbers.
        return line.size() <= 2;
    }
}

void PositionReader::readLines(const QString &lines)
{
    m_reading = false;
    bool touched = false;
    forEachLoggedLine(lines,
                      [&](QStringView line, QStringView) { touched = readLine(line) || touched; });
    if (m_reading)
        m_position.readAt = m_now();
    if (touched)
        emit changed(m_position);
}

void PositionReader::clear()
{
    m_asked = PositionQuery::None;
    m_elevationAxis = Axis::Unknown;
    if (!std::exchange(m_taken, false))
        return;
    m_position = Position();
    emit changed(m_position);
}

bool PositionReader::readLine(QStringView line)
{
    // An empty line comes before every backslash reply: it parts nothing.
    if (line.isEmpty())
        return false;
    const PositionQuery asked = std::exchange(m_asked, PositionQuery::None);
    if (!mayCarryPosition(line))
        return false;

    switch (line[0].unicode()) {
    case u'\t':
        return line[1] == u'A' ? readDumpAzimuth(line) : readDumpElevation(line);
    case u'A':
    case u'E':
    case u'+':
    case u'-':
        return readReply(line, asked);
    case u'\\':
        if (line == u"\\!??EL")
            return noElevation();
        if (line.startsWith(u"\\!OKAZ")) {
            const auto raw = rawReading(line.sliced(6));
            if (!raw)
                return false;
            takeAzimuth(compass(*raw), raw);
            return true;
        }
        if (line.contains(u','))
            return readFullStatus(line.sliced(6));
        if (const auto el = signedReading(line.sliced(6))) {
            m_elevationAxis = Axis::Present;
            takeElevation(*el);
            return true;
        }
        return false;
    default:
        break;
    }
    m_asked = positionQuery(line);
    return false;
}

bool PositionReader::readDumpAzimuth(QStringView line)
{
    const auto tokens = dumpFields(line);
    if (!tokens || tokens->size() < 4)
        return false;
    const DumpFields &t = *tokens;
    const auto state = field(t[0], u"AZ:");
    const auto azimuth = wholeNumber(field(t[2], u"AZ:").value_or(QStringView()));
    const auto raw = wholeNumber(field(t[3], u"AZ_raw:").value_or(QStringView()));
    if (!state || !isStateName(*state) || !t[1].startsWith(u"Q:") || !azimuth || !raw)
        return false;
    std::optional<double> target;
    if (t.size() > 4 && t[4].startsWith(u"Target:")) {
        target = wholeNumber(field(t[4], u"Target:").value_or(QStringView()));
        if (!target)
            return false;
    }
    takeAzimuth(compass(*azimuth), raw);
    m_position.state = state->toString();
    m_position.target = target ? std::optional<double>(compass(*target)) : std::nullopt;
    m_stateAt = m_now();
    return true;
}

bool PositionReader::readDumpElevation(QStringView line)
{
    const auto tokens = dumpFields(line);
    if (!tokens || tokens->size() < 3)
        return false;
    const DumpFields &t = *tokens;
    const auto state = field(t[0], u"EL:");
    const auto elevation = wholeNumber(field(t[2], u"EL:").value_or(QStringView()));
    if (!state || !isStateName(*state) || !t[1].startsWith(u"Q:") || !elevation)
        return false;
    std::optional<double> target;
    if (t.size() > 3 && t[3].startsWith(u"Target:")) {
        target = wholeNumber(field(t[3], u"Target:").value_or(QStringView()));
        if (!target)
            return false;
    }
    m_elevationAxis = Axis::Present;
    takeElevation(*elevation);
    m_position.elevationState = state->toString();
    m_position.elevationTarget = target;
    m_elevationStateAt = m_now();
    return true;
}

// \?FS: raw azimuth, elevation (empty without an elevation axis), the two axes' states,
// coordinates, GPS synchronisation and clock, ended by ';'.
bool PositionReader::readFullStatus(QStringView fields)
{
    if (!fields.endsWith(u';'))
        return false;
    const QList<QStringView> f = fields.chopped(1).split(u',');
    if (f.size() != 7 || f[2].size() != 1 || !isDigit(f[2][0]))
        return false;
    const auto raw = rawReading(f[0]);
    if (!raw)
        return false;
    std::optional<double> elevation;
    if (!f[1].isEmpty()) {
        elevation = signedReading(f[1]);
        if (!elevation)
            return false;
    }
    takeAzimuth(compass(*raw), raw);
    if (elevation) {
        m_elevationAxis = Axis::Present;
        takeElevation(*elevation);
    } else {
        noElevation();
    }
    return true;
}

// The replies to C, C2, C3 and B in either format.
bool PositionReader::readReply(QStringView line, PositionQuery asked)
{
    const std::optional<PositionReply> reply = readPositionReply(line, asked);
    if (!reply)
        return false;
    if (reply->azimuth)
        takeAzimuth(compass(*reply->azimuth), std::nullopt);
    if (reply->elevation) {
        if (reply->azimuth) {
            takeCommandElevation(*reply->elevation);
        } else {
            m_elevationAxis = Axis::Present;
            takeElevation(*reply->elevation);
        }
    }
    return true;
}

namespace {

// Whether a state the dump told at the given reading still holds at a newer reading
// (from C, C2, B or a query): told recently, and the newer reading agrees with it: an
// idle axis has not moved, an axis turning to a target has not reached it.
bool stateHolds(const QString &state, std::optional<double> target, std::optional<double> told,
                double now, bool fresh)
{
    if (!fresh || state.isEmpty())
        return false;
    if (target)
        return std::abs(now - *target) >= 1;
    return state != u"IDLE" || (told && std::abs(now - *told) < 1);
}

} // namespace

void PositionReader::takeAzimuth(double degrees, std::optional<double> raw)
{
    Position &p = m_position;
    // A reading without the raw value keeps the last raw one while both point the same
    // way (a dump between two C replies), and drops it once they part.
    if (!raw && p.rawAzimuth && std::abs(compass(*p.rawAzimuth) - degrees) < 1)
        raw = p.rawAzimuth;
    // Only the dump says the state: it stays between the dump's blocks (a tracker's
    // polls come in between) while it holds, and is unknown otherwise, never stale.
    if (!stateHolds(p.state, p.target, p.azimuth, degrees, m_now() - m_stateAt <= StateLifetime)) {
        p.state.clear();
        p.target.reset();
    }
    p.azimuth = degrees;
    p.rawAzimuth = raw;
    p.pastFullTurn = raw && *raw > 360;
    m_reading = true;
    m_taken = true;
}

void PositionReader::takeElevation(double degrees)
{
    Position &p = m_position;
    if (!stateHolds(p.elevationState, p.elevationTarget, p.elevation, degrees,
                    m_now() - m_elevationStateAt <= StateLifetime)) {
        p.elevationState.clear();
        p.elevationTarget.reset();
    }
    p.elevation = degrees;
    m_reading = true;
    m_taken = true;
}

// C2 answers EL=000 also from a controller without an elevation axis: 0 counts only
// once the controller has shown an elevation axis.
bool PositionReader::takeCommandElevation(double degrees)
{
    if (m_elevationAxis == Axis::Absent || (m_elevationAxis == Axis::Unknown && degrees == 0))
        return false;
    m_elevationAxis = Axis::Present;
    takeElevation(degrees);
    return true;
}

bool PositionReader::noElevation()
{
    m_elevationAxis = Axis::Absent;
    if (!m_position.elevation && m_position.elevationState.isEmpty())
        return false;
    m_position.elevation.reset();
    m_position.elevationState.clear();
    m_position.elevationTarget.reset();
    return true;
}

} // namespace pivotrix
