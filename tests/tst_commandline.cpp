// The clock command's argument and the offset it is computed with.
#include "link/commandline.h"
#include "link/error.h"

#include <QtTest>

using namespace pivotrix;

// Checks how a date, a time and a typed offset become the twelve-digit clock text, year first and
// minutes last, and which offsets are refused. The offset is in hours and is subtracted, so a
// negative one moves the clock forward. Each _data slot fills the table that Qt Test feeds row by
// row to the slot of the same name, where QFETCH reads the columns.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void clockText_data();
    void clockText();
    void invalidOffset_data();
    void invalidOffset();
    void offsetOutsideCalendar();
};

void TestCommandLine::clockText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("text");

    QTest::newRow("default offset") << QDate(2019, 4, 26) << QTime(10, 58, 52) << "1"
                                    << "201904260958";
    // 13:05 minus -12 hours is 25:05, so the date must carry to 01:05 on the 27th.
    QTest::newRow("next day") << QDate(2019, 4, 26) << QTime(13, 5) << "-12"
                              << "201904270105";
    QTest::newRow("back into a leap day") << QDate(2020, 3, 1) << QTime(0, 30) << "1"
                                          << "202002292330";
    QTest::newRow("midnight") << QDate(2019, 4, 27) << QTime(0, 0) << "0"
                              << "201904270000";
    QTest::newRow("seconds dropped, not rounded")
        << QDate(2019, 4, 26) << QTime(9, 5, 59, 999) << "0"
        << "201904260905";
    QTest::newRow("offset outside the list") << QDate(2019, 4, 26) << QTime(20, 0) << "14"
                                             << "201904260600";
    QTest::newRow("leading blanks and plus") << QDate(2019, 12, 31) << QTime(23, 59) << " \t+2"
                                             << "201912312159";
    QTest::newRow("new year backwards") << QDate(2020, 1, 1) << QTime(0, 10) << "+1"
                                        << "201912312310";
    // 87600 hours are 3650 days; the three leap days in between make ten years end on 23 April,
    // not the 26th.
    QTest::newRow("far offset") << QDate(2019, 4, 26) << QTime(12, 0) << "-87600"
                                << "202904231200";
}

void TestCommandLine::clockText()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QString, offset);
    QFETCH(QString, text);
    // The namespace is needed: inside the class, plain clockText would name the slot.
    QCOMPARE(pivotrix::clockText(date, time, offset), text);
    // Two bytes of command, twelve digits and two bytes of line ending make 16.
    QCOMPARE(commandLine(QStringLiteral("\\O"), text).toUtf8().size(), 16);
}

void TestCommandLine::invalidOffset_data()
{
    QTest::addColumn<QString>("offset");
    QTest::newRow("empty") << "";
    // Blanks are accepted before the number but not after it.
    QTest::newRow("trailing blank") << "1 ";
    QTest::newRow("letter first") << "x1";
    QTest::newRow("hex") << "0x10";
    QTest::newRow("beyond 32 bits") << "99999999999";
    // One more than the largest 32-bit int, 2147483647.
    QTest::newRow("just 2^31") << "2147483648";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\xd9\xa1");
}

void TestCommandLine::invalidOffset()
{
    QFETCH(QString, offset);
    try {
        pivotrix::clockText(QDate(2019, 4, 26), QTime(10, 0), offset);
        // Without this, an offset wrongly accepted would pass unnoticed.
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(),
                 QLatin1Char('"') + offset + QStringLiteral("\" is an invalid integer"));
    }
}

void TestCommandLine::offsetOutsideCalendar()
{
    // The lowest int still parses, so the error below comes from the date, not from the number.
    QCOMPARE(parseOffsetHours(QStringLiteral("-2147483648")), std::numeric_limits<int>::min());
    QVERIFY_THROWS_EXCEPTION(Error, pivotrix::clockText(QDate(2019, 4, 26), QTime(10, 0),
                                                        QStringLiteral("-2147483648")));
    // One hour before 00:30 on the first day of year 1 falls before that year.
    QVERIFY_THROWS_EXCEPTION(
        Error, pivotrix::clockText(QDate(1, 1, 1), QTime(0, 30), QStringLiteral("1")));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
