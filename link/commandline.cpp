/*
 * Builds the controller's command lines and turns a local clock reading into its UTC argument.
 * clockText gets its offset from parseOffsetHours, and both leave through fail() on input they
 * cannot use, so a caller sees a result only for accepted input. No state is kept between calls.
 */
#include "link/commandline.h"

#include "link/error.h"

#include <QDateTime>
#include <limits>

namespace pivotrix {

const QString CommandTerminator = QStringLiteral("\r\n");

QString commandLine(const QString &prefix, const QString &argument)
{
    return prefix + argument + CommandTerminator;
}

int parseOffsetHours(const QString &text)
{
    // Never returns, because fail() throws; the int result type only lets the checks below write
    // it as a return value.
    const auto invalid = [&text]() -> int {
        fail(QLatin1Char('"') + text + QStringLiteral("\" is an invalid integer"));
    };
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches an empty text, blanks alone and a sign with no digit after it.
    if (i == text.size())
        return invalid();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return invalid();
        value = value * 10 + (c.unicode() - u'0');
        // One past the maximum passes here, since -2147483648 is gathered as 2147483648 before its
        // sign is applied. Testing after each digit keeps long input from overflowing qint64.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return invalid();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return invalid();
    return int(value);
}

QString clockText(const QDate &localDate, const QTime &localTime, const QString &offsetText)
{
    const int offset = parseOffsetHours(offsetText);
    // Plain calendar arithmetic on the wall-clock reading: no time-zone rules apply.
    const QDateTime local(localDate, localTime, Qt::UTC);
    // With offset 1, 00:30 on 1 January 2024 becomes 202312312330. The offset is widened first, as
    // an int product would overflow beyond 596523 hours.
    const QDateTime utc = local.addSecs(-qint64(offset) * 3600);
    const QDate d = utc.date();
    if (!utc.isValid() || d.year() < 1 || d.year() > 9999) {
        fail(QStringLiteral("An offset to UTC of %1 hours puts the clock outside the years 1 to "
                            "9999; enter the offset of local time from UTC in hours, such as 1 "
                            "or -5")
                 .arg(offset));
    }
    const QTime t = utc.time();
    return QString::asprintf("%04d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute());
}

} // namespace pivotrix
