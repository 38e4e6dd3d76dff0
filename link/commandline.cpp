/*
 * Builds the text of controller commands and converts between an offset-to-UTC text and minutes.
 * The clock argument runs through the parser first, so whatever the parser throws reaches the
 * caller before any date is computed. Minutes are the common unit: the parser yields them, the
 * clock arithmetic subtracts them, and the formatter turns them back into hours. No state is kept
 * between calls.
 */
#include "link/commandline.h"

#include "link/error.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pivotrix {

const QString CommandTerminator = QStringLiteral("\r\n");

QString commandLine(const QString &prefix, const QString &argument)
{
    return prefix + argument + CommandTerminator;
}

int parseOffsetMinutes(const QString &text)
{
    const auto invalid = [&text]() -> int {
        fail(QLatin1Char('"') + text + QStringLiteral("\" is an invalid integer"));
    };
    // Only ASCII digits pass, because the values below are computed by subtracting u'0'.
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Whole hours, then a fraction of an hour or minutes. Digits beyond what any offset
    // needs only make the number too large.
    qint64 hours = 0;
    int hourDigits = 0;
    // The cap keeps a long run of digits from overflowing, and a capped value is still far outside
    // the accepted range.
    for (; i < text.size() && isDigit(text[i]); ++i, ++hourDigits)
        hours = std::min<qint64>(hours * 10 + (text[i].unicode() - u'0'), 1'000'000);
    int minutes = 0;
    // Only noted here and acted on after the whole text is read, so "5.3x" is reported as an
    // invalid integer and "5.3" as no quarter hour.
    bool quarter = true;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        const qsizetype from = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i == from)
            return invalid();
        QStringView digits = QStringView(text).sliced(from, i - from);
        // Trailing zeros don't count: "5.50" is compared as "5" and gives 30 minutes, while "5.0"
        // leaves nothing and gives 0.
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.isEmpty())
            minutes = 0;
        else if (digits == u"25")
            minutes = 15;
        else if (digits == u"5")
            minutes = 30;
        else if (digits == u"75")
            minutes = 45;
        else
            quarter = false;
    } else if (i < text.size() && text[i] == u':') {
        ++i;
        // Exactly two digits are taken; a third stays unread and fails the end-of-text check
        // below.
        if (i + 2 > text.size() || !isDigit(text[i]) || !isDigit(text[i + 1]))
            return invalid();
        minutes = (text[i].unicode() - u'0') * 10 + (text[i + 1].unicode() - u'0');
        i += 2;
        if (minutes >= 60)
            return invalid();
        quarter = minutes % 15 == 0;
    }
    // Refuses text without hour digits, such as ".5" or "", and anything left over, trailing
    // blanks included.
    if (hourDigits == 0 || i != text.size())
        return invalid();
    const qint64 total = hours * 60 + minutes;
    // The sign covers hours and minutes together: "-3:30" is -(180 + 30) = -210.
    const qint64 signedMinutes = negative ? -total : total;
    if (!quarter)
        throw Notice(QStringLiteral("An offset to UTC is whole, half or quarter hours, such as "
                                    "1, 5.5 or 5.75; \"%1\" is none of them, so the clock was "
                                    "not set.")
                         .arg(text));
    if (signedMinutes < LeastOffsetMinutes || signedMinutes > GreatestOffsetMinutes)
        throw Notice(QStringLiteral("An offset to UTC lies between -12 and +14 hours; \"%1\" "
                                    "does not, so the clock was not set. Enter the hours your "
                                    "local time is ahead of UTC, such as 1 or -5.")
                         .arg(text));
    return int(signedMinutes);
}

QString offsetText(int minutes)
{
    // Worked in quarter hours: 330 minutes are 22 quarters, so 5 hours and a rest of 2, "5.5".
    const int quarters = int(std::lround(minutes / 15.0));
    const int hours = quarters / 4;
    const int rest = std::abs(quarters % 4);
    // Between -1 and 0 hours the whole part is 0 and would lose its sign; -30 minutes must read
    // "-0.5".
    QString text = quarters < 0 && hours == 0 ? QStringLiteral("-0") : QString::number(hours);
    static const char *const fractions[] = {"", ".25", ".5", ".75"};
    return text + QLatin1String(fractions[rest]);
}

QString clockText(const QDate &localDate, const QTime &localTime, const QString &offsetText)
{
    const int offset = parseOffsetMinutes(offsetText);
    // Plain calendar arithmetic on the wall-clock reading: no time-zone rules apply.
    const QDateTime local(localDate, localTime, Qt::UTC);
    // At +5.5 hours, 01:00 local becomes 19:30 UTC of the previous day.
    const QDateTime utc = local.addSecs(-qint64(offset) * 60);
    const QDate d = utc.date();
    if (!utc.isValid() || d.year() < 1 || d.year() > 9999) {
        fail(QStringLiteral("An offset to UTC of %1 hours puts the clock outside the years 1 to "
                            "9999; enter the offset of local time from UTC in hours, such as 1 "
                            "or -5")
                 .arg(pivotrix::offsetText(offset)));
    }
    const QTime t = utc.time();
    return QString::asprintf("%04d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute());
}

} // namespace pivotrix
