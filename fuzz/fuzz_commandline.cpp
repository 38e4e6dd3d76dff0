// The offset-to-UTC field and the clock command built from it. Input: the field's
// text as UTF-8; the local date and time come from a hash of it, and the first and
// last minutes the clock can show are tried with every text as well.
#include "fuzzcheck.h"
#include "link/commandline.h"
#include "link/error.h"

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The field's rules written out plainly: blanks, a sign, ASCII digits, and a fraction
// or minutes after them; a number is an offset when it is a whole, half or quarter
// hour from -12 to +14 hours.
struct Reference
{
    bool number = false;
    std::optional<qint64> minutes; // when it is an offset
};

Reference referenceOffset(const QString &text)
{
    static const QRegularExpression syntax(
        QStringLiteral("^[ \t]*([+-]?)([0-9]+)(?:[.,]([0-9]+)|:([0-9]{2}))?\\z"));
    const QRegularExpressionMatch m = syntax.match(text);
    if (!m.hasMatch())
        return {};
    Reference r;
    qint64 minutes = 0;
    if (m.hasCaptured(4)) {
        minutes = m.captured(4).toInt();
        if (minutes >= 60)
            return {};
    } else if (m.hasCaptured(3)) {
        // The fraction as a decimal number of minutes, exact in 1/10^n of a minute.
        const QString f = m.captured(3);
        qint64 tenths = 0;
        for (int k = 0; k < f.size() && k < 8; ++k)
            tenths = tenths * 10 + (f[k].unicode() - u'0');
        const bool restZero = f.mid(8).count(u'0') == f.mid(8).size();
        qint64 scale = 1;
        for (int k = 0; k < std::min<qsizetype>(f.size(), 8); ++k)
            scale *= 10;
        if (!restZero || (tenths * 60) % scale != 0 || (tenths * 60 / scale) % 15 != 0) {
            r.number = true;
            return r;
        }
        minutes = tenths * 60 / scale;
    }
    r.number = true;
    const QString whole = m.captured(2);
    qsizetype lead = 0;
    while (lead + 1 < whole.size() && whole[lead] == u'0')
        ++lead;
    if (whole.size() - lead > 4 || minutes % 15 != 0)
        return r;
    qint64 value = whole.mid(lead).toLongLong() * 60 + minutes;
    if (m.captured(1) == u"-")
        value = -value;
    if (value >= -12 * 60 && value <= 14 * 60)
        r.minutes = value;
    return r;
}

// UTC as yyyymmddhhmm by counting minutes, or nothing outside the years 1..9999.
std::optional<QString> referenceClock(QDate date, QTime time, qint64 offsetMinutes)
{
    const qint64 minutes =
        date.toJulianDay() * 1440 + time.hour() * 60 + time.minute() - offsetMinutes;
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
    const Reference reference = referenceOffset(text);
    const std::optional<qint64> expected = reference.minutes;

    try {
        const int got = pivotrix::parseOffsetMinutes(text);
        FUZZ_CHECK(expected && got == *expected);
        FUZZ_CHECK(pivotrix::parseOffsetMinutes(pivotrix::offsetText(got)) == got);
    } catch (const pivotrix::Notice &e) {
        // A number, but no offset a clock can have: told plainly, naming the text.
        FUZZ_CHECK(reference.number && !expected);
        FUZZ_CHECK(e.message().contains(u'"' + text + u'"'));
    } catch (const pivotrix::Error &e) {
        FUZZ_CHECK(!reference.number);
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
