// The clock command's argument and the offset it is computed with.
#include "link/commandline.h"
#include "link/error.h"

#include <QtTest>

using namespace pivotrix;

// Checks how local date, time and a typed UTC offset become the digits of the clock command, and
// how offsets are parsed and shown. The offset is subtracted from local time, so a positive one
// means ahead of UTC. Text that does not read as an offset must raise Error with a fixed message,
// while a readable number that no clock uses must raise Notice. Both directions between minutes
// and text are checked together, so a change to one format has to suit the other.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void clockText_data();
    void clockText();
    void invalidOffset_data();
    void invalidOffset();
    void refusedOffset_data();
    void refusedOffset();
    void offsetOutsideCalendar();
    void offsetShown_data();
    void offsetShown();
};

void TestCommandLine::clockText_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("offset");
    // Year, month, day, hour and minute, always 12 digits with leading zeros.
    QTest::addColumn<QString>("text");

    QTest::newRow("default offset") << QDate(2019, 4, 26) << QTime(10, 58, 52) << "1"
                                    << "201904260958";
    // Subtracting -12 hours adds them: 13:05 becomes 01:05 on the 27th.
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
    // Blanks and tabs are accepted before the number only; the "1 " row of invalidOffset_data() is
    // an error.
    QTest::newRow("leading blanks and plus") << QDate(2019, 12, 31) << QTime(23, 59) << " \t+2"
                                             << "201912312159";
    QTest::newRow("new year backwards") << QDate(2020, 1, 1) << QTime(0, 10) << "+1"
                                        << "201912312310";
    QTest::newRow("half hour ahead (India)") << QDate(2019, 4, 26) << QTime(10, 58) << "5.5"
                                             << "201904260528";
    QTest::newRow("with a comma") << QDate(2019, 4, 26) << QTime(10, 58) << "5,5"
                                  << "201904260528";
    // 5.75 hours are 345 minutes, so 10:58 becomes 05:13; "5:45" below must give the same.
    QTest::newRow("quarter hour ahead (Nepal)") << QDate(2019, 4, 26) << QTime(10, 58) << "5.75"
                                                << "201904260513";
    QTest::newRow("hours and minutes") << QDate(2019, 4, 26) << QTime(10, 58) << "5:45"
                                       << "201904260513";
    QTest::newRow("half hour behind (Newfoundland)")
        << QDate(2019, 4, 26) << QTime(10, 58) << "-3.5"
        << "201904261428";
    // The minus sign has to count although the whole hours are 0: 23:45 plus 30 minutes is 00:15
    // the next day.
    QTest::newRow("half hour behind, into the next day")
        << QDate(2019, 4, 26) << QTime(23, 45) << "-0.5"
        << "201904270015";
    QTest::newRow("fourteen ahead (Kiribati)") << QDate(2019, 4, 27) << QTime(2, 0) << "+14"
                                               << "201904261200";
}

void TestCommandLine::clockText()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QString, offset);
    QFETCH(QString, text);
    // The namespace is spelled out because the test method of the same name would hide the
    // function here.
    QCOMPARE(pivotrix::clockText(date, time, offset), text);
    // 16 bytes are the two of "\O", the 12 digits and the line end, CR LF.
    QCOMPARE(commandLine(QStringLiteral("\\O"), text).toUtf8().size(), 16);
}

void TestCommandLine::invalidOffset_data()
{
    QTest::addColumn<QString>("offset");
    QTest::newRow("empty") << "";
    QTest::newRow("trailing blank") << "1 ";
    QTest::newRow("letter first") << "x1";
    QTest::newRow("hex") << "0x10";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("point without digits") << "5.";
    QTest::newRow("no hours") << ".5";
    // Minutes of 60 or more are malformed, unlike "5:40" in refusedOffset_data(), which reads well
    // but is no quarter hour.
    QTest::newRow("minutes past the hour") << "5:60";
    // QChar::isDigit() accepts this character too, so a digit test based on it would let the row
    // through.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("\xd9\xa1");
}

void TestCommandLine::invalidOffset()
{
    QFETCH(QString, offset);
    try {
        pivotrix::clockText(QDate(2019, 4, 26), QTime(10, 0), offset);
        QFAIL("no error");
    } catch (const Error &e) {
        // The message quotes the offset exactly as typed, blanks included.
        QCOMPARE(e.message(),
                 QLatin1Char('"') + offset + QStringLiteral("\" is an invalid integer"));
    }
}

// Numbers that no clock's offset can be are refused with a plain notice that names them.
void TestCommandLine::refusedOffset_data()
{
    QTest::addColumn<QString>("offset");
    QTest::newRow("past +14") << "99";
    QTest::newRow("past -12") << "-13";
    // 14.25 hours are 855 minutes, 15 past the limit of 840; "+14" itself is accepted in
    // clockText_data().
    QTest::newRow("quarter past +14") << "14.25";
    // Must be refused as too large, not wrap around into a valid offset.
    QTest::newRow("beyond 32 bits") << "99999999999";
    // 5.3 hours are 318 minutes, which 15 does not divide.
    QTest::newRow("no quarter hour") << "5.3";
    QTest::newRow("minutes no quarter hour") << "5:40";
}

void TestCommandLine::refusedOffset()
{
    QFETCH(QString, offset);
    try {
        pivotrix::clockText(QDate(2019, 4, 26), QTime(10, 0), offset);
        QFAIL("no notice");
    } catch (const Notice &e) {
        QVERIFY2(e.message().contains(u'"' + offset + u'"'), qPrintable(e.message()));
    }
}

void TestCommandLine::offsetOutsideCalendar()
{
    // One hour back from 00:30 on the first day of year 1 leaves the calendar at its start.
    QVERIFY_THROWS_EXCEPTION(
        Error, pivotrix::clockText(QDate(1, 1, 1), QTime(0, 30), QStringLiteral("1")));
    // One hour on is 00:30 on 1 January 10000, a year that four digits cannot hold.
    QVERIFY_THROWS_EXCEPTION(
        Error, pivotrix::clockText(QDate(9999, 12, 31), QTime(23, 30), QStringLiteral("-1")));
}

// The field shows an offset as the operator types it, and reads back what it shows.
void TestCommandLine::offsetShown_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 60 << "1";
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("behind") << -600 << "-10";
    QTest::newRow("half") << 330 << "5.5";
    QTest::newRow("three quarters") << 345 << "5.75";
    QTest::newRow("half behind") << -210 << "-3.5";
    // Dividing -30 by 60 as integers gives 0 and loses the sign, which the text must still show.
    QTest::newRow("half behind, no hour") << -30 << "-0.5";
    QTest::newRow("thirteen") << 780 << "13";
}

void TestCommandLine::offsetShown()
{
    QFETCH(int, minutes);
    QFETCH(QString, text);
    QCOMPARE(offsetText(minutes), text);
    // Parsing the shown text must give back the same minutes, for example 345 to "5.75" to 345.
    QCOMPARE(parseOffsetMinutes(text), minutes);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
