/*
 * Turns lines of the controller conversation into numbers by exact matching, keeping no state
 * between calls. A caller classifies the command it sent with positionQuery and passes the result
 * to readPositionReply, which needs it only for a bare single number. The number helpers check
 * length, sign and digits together, so a malformed part makes the whole line yield nullopt rather
 * than half a reading. rotationCapability works the same way on a separate set of lines, and
 * compassHeading folds degrees into one turn.
 */
#include "link/positionreply.h"

namespace pivotrix {
namespace {

// Exactly `count` digits, with a minus in front when allowed (never before zero, which
// the controller writes without one).
std::optional<int> digits(QStringView s, qsizetype count, bool minusAllowed)
{
    bool negative = false;
    if (minusAllowed && s.startsWith(u'-')) {
        negative = true;
        s = s.sliced(1);
    }
    // Counted after the minus is removed: with a count of 3, "-005" gives -5 while "-05" is
    // refused.
    if (s.size() != count)
        return std::nullopt;
    int value = 0;
    for (const QChar c : s) {
        // Compared with ASCII digits directly, since QChar::isDigit() would also accept digits of
        // other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (negative && value == 0)
        return std::nullopt;
    return negative ? -value : value;
}

// A sign and four digits: +0180, -0005.
std::optional<int> signedFour(QStringView s)
{
    if (s.size() != 5 || (s[0] != u'+' && s[0] != u'-'))
        return std::nullopt;
    const std::optional<int> value = digits(s.sliced(1), 4, false);
    // digits() never sees the sign here, so its own check for a negative zero cannot catch
    // "-0000".
    if (!value || (s[0] == u'-' && *value == 0))
        return std::nullopt;
    return s[0] == u'-' ? -*value : *value;
}

// GS-232B: three digits, a minus before them below 0.
std::optional<int> three(QStringView s)
{
    return digits(s, 3, true);
}

} // namespace

PositionQuery positionQuery(QStringView command)
{
    // The whole text must match, so a command with a trailing blank or an argument counts as None.
    const auto is = [command](QStringView c) {
        return command.compare(c, Qt::CaseInsensitive) == 0;
    };
    if (is(u"C") || is(u"C3"))
        return PositionQuery::Azimuth;
    if (is(u"C2"))
        return PositionQuery::Both;
    if (is(u"B"))
        return PositionQuery::Elevation;
    return PositionQuery::None;
}

std::optional<PositionReply> readPositionReply(QStringView line, PositionQuery asked)
{
    if (line.startsWith(u"AZ=")) {
        const qsizetype elAt = line.indexOf(u"EL=");
        // The prefix fills indexes 0 to 2, so EL= is found at 3 at the earliest and the length
        // cannot go negative. In AZ=180EL=045 it is at 6, which leaves the three characters "180".
        const std::optional<int> az = three(line.sliced(3, (elAt < 0 ? line.size() : elAt) - 3));
        if (!az)
            return std::nullopt;
        if (elAt < 0)
            return PositionReply{az, std::nullopt};
        const std::optional<int> el = three(line.sliced(elAt + 3));
        if (!el)
            return std::nullopt;
        return PositionReply{az, el};
    }
    if (line.startsWith(u"EL=")) {
        const std::optional<int> el = three(line.sliced(3));
        if (!el)
            return std::nullopt;
        return PositionReply{std::nullopt, el};
    }
    // Two signed values name their axes by position, so the query is not consulted.
    if (line.size() == 10) {
        const std::optional<int> az = signedFour(line.first(5));
        const std::optional<int> el = signedFour(line.sliced(5));
        if (!az || !el)
            return std::nullopt;
        return PositionReply{az, el};
    }
    // After C2 a lone value is refused, because nothing tells which axis it belongs to.
    if (line.size() == 5 &&
        (asked == PositionQuery::Azimuth || asked == PositionQuery::Elevation)) {
        const std::optional<int> value = signedFour(line);
        if (!value)
            return std::nullopt;
        return asked == PositionQuery::Azimuth ? PositionReply{value, std::nullopt}
                                               : PositionReply{std::nullopt, value};
    }
    return std::nullopt;
}

std::optional<int> rotationCapability(QStringView line)
{
    if (line == u"Mode 360 degree")
        return 360;
    if (line == u"Mode 450 degree")
        return 450;
    QStringView number;
    if (line.startsWith(u"Azimuth rotation capability ")) {
        // The prefix ends in a blank, so one is always found.
        const qsizetype space = line.lastIndexOf(u' ');
        const QStringView words = line.first(space);
        if (words != u"Azimuth rotation capability is" &&
            words != u"Azimuth rotation capability set to")
            return std::nullopt;
        number = line.sliced(space + 1);
    } else if (line.startsWith(u'\t')) {
        // The dump's azimuth line: "...  Rotation_Capability:450  ..."
        static constexpr QStringView Field = u"  Rotation_Capability:";
        const qsizetype at = line.indexOf(Field);
        if (at < 0 || !line.startsWith(u"\tAZ:"))
            return std::nullopt;
        number = line.sliced(at + Field.size());
        // The blank after the number proves it complete; without it, a cut "45" would pass for a
        // capability of 45.
        const qsizetype end = number.indexOf(u' ');
        if (end < 0)
            return std::nullopt; // the line was cut
        number = number.first(end);
    } else {
        return std::nullopt;
    }
    if (number.isEmpty() || number.size() > 3)
        return std::nullopt;
    const std::optional<int> value = digits(number, number.size(), false);
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

int compassHeading(int degrees)
{
    // The remainder keeps the sign of degrees: 450 gives 90, while -5 stays -5 and becomes 355
    // below.
    const int heading = degrees % 360;
    return heading < 0 ? heading + 360 : heading;
}

} // namespace pivotrix
