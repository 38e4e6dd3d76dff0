// The offset-to-UTC field and the clock command built from it. Input: the field's
// text as UTF-8; the local date and time come from a hash of it, and the first and
// last minutes the clock can show are tried with every text as well.
#include "fuzzcheck.h"
#include "link/commandline.h"
#include "link/error.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The field's rules written out plainly: blanks, a sign, ASCII digits and nothing
// else; leading zeros do not count towards the 32-bit range.
std::optional<qint64> referenceOffset(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const QString digits = text.mid(i);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    }
    qsizetype lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == u'0')
        ++lead;
    if (digits.size() - lead > 10)
        return std::nullopt;
    const qint64 magnitude = digits.mid(lead).toLongLong();
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return value;
}

// UTC as yyyymmddhhmm by counting minutes, or nothing outside the years 1..9999.
std::optional<QString> referenceClock(QDate date, QTime time, qint64 offsetHours)
{
    const qint64 minutes =
        date.toJulianDay() * 1440 + time.hour() * 60 + time.minute() - offsetHours * 60;
    const qint64 day = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const qint64 minuteOfDay = minutes - day * 1440;
    const QDate utc = QDate::fromJulianDay(day);
    if (!utc.isValid() || utc.year() < 1 || utc.year() > 9999)
        return std::nullopt;
    return QString::asprintf("%04d%02d%02d%02d%02d", utc.year(), utc.month(), utc.day(),
                             int(minuteOfDay / 60), int(minuteOfDay % 60));
}

void checkClock(QDate date, QTime time, const QString &text, std::optional<qint64> offset)
{
    std::optional<QString> got;
    try {
        got = pivotrix::clockText(date, time, text);
    } catch (const pivotrix::Error &) {
    }
    if (got) {
        FUZZ_CHECK(got->size() == 12);
        for (const QChar c : *got)
            FUZZ_CHECK(c >= u'0' && c <= u'9');
    }
    const std::optional<QString> expected =
        offset ? referenceClock(date, time, *offset) : std::nullopt;
    FUZZ_CHECK(got == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const std::optional<qint64> expected = referenceOffset(text);

    try {
        const int got = pivotrix::parseOffsetHours(text);
        FUZZ_CHECK(expected && got == *expected);
    } catch (const pivotrix::Error &e) {
        FUZZ_CHECK(!expected);
        // The message carries the text as typed; a NUL cuts a C string short, so
        // only texts without one are compared.
        if (!text.contains(QChar(0)))
            FUZZ_CHECK(e.message() == u'"' + text + QStringLiteral("\" is an invalid integer"));
    }

    // FNV-1a: any day from 0001-01-01 to 9999-12-31, any minute and second.
    quint64 h = 1469598103934665603ULL;
    for (const char c : bytes)
        h = (h ^ uchar(c)) * 1099511628211ULL;
    const qint64 first = QDate(1, 1, 1).toJulianDay();
    const qint64 days = QDate(9999, 12, 31).toJulianDay() - first + 1;
    const QDate date = QDate::fromJulianDay(first + qint64(h % quint64(days)));
    const int second = int((h >> 40) % 86400);
    checkClock(date, QTime(second / 3600, second / 60 % 60, second % 60), text, expected);
    checkClock(QDate(1, 1, 1), QTime(0, 0), text, expected);
    checkClock(QDate(9999, 12, 31), QTime(23, 59, 59), text, expected);
    return 0;
}
