// The simulated controller's protocol engine, fed bytes at given times.

#include "sim/astro.h"
#include "sim/simengine.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using pivotrix::sim::Build;
using pivotrix::sim::Millis;
using pivotrix::sim::SimEngine;
using pivotrix::sim::SimOptions;

namespace {

// Bytes received at a time; no bytes means time passes with nothing received.
struct Step
{
    // The time handed to the engine with these bytes, in milliseconds counted from its power-on.
    // The scripts give their steps in rising order, or at the same moment when the bytes have to
    // arrive in two separate calls.
    qint64 atMs = 0;
    QByteArray bytes;
};
using Script = QList<Step>;

// A command and the controller's answer to it (for a backslash command the reply line
// after the echo).
struct Exchange
{
    // Held without the closing CR, which calibration() appends. Its first character also decides
    // what is expected back: a leading backslash means that the echo has to be there too.
    QByteArray sent;
    // Held without line ends. Where it contains " ... " it is not a whole reply but a list of
    // pieces that must turn up in that order.
    QByteArray answer;
};
using Exchanges = QList<Exchange>;

// The start-up window is over: every command does what it does.
constexpr qint64 Up = 5000;

// What a backslash command sends back: its echo up to the CR, CR LF, the reply line.
QByteArray echoed(const QByteArray &command, const QByteArray &reply)
{
    // The first CR is the command's own, echoed; the CR LF after it opens the reply line. An empty
    // reply still has its line end, so \D gives "\D", CR, CR LF, CR LF. Pass the command in upper
    // case, because that is how its letters come back.
    return command + "\r\r\n" + reply + "\r\n";
}

// The azimuth line of an antenna that has not moved since power-on. The raw range follows from the
// two values before it: 180 + 450 = 630. Rows in which a count, an offset or a speed differs spell
// out a line of their own.
const QByteArray IdleAz = "AZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:1  Range:1-1023  Start:180  "
                          "Rotation_Capability:450  Raw_Az_Range:180-630  AZ_Speed_Norm:253  "
                          "Current:253  Offset:0.00";
// Count 257 stands for (257 - 1) x 180 / 1022 = 45.088 degrees, of which the dump shows the whole
// part, 45.
const QByteArray IdleEl = "EL:IDLE  Q:-  EL:45  EL_Analog:257  Range:1-1023  EL_Speed_Norm:253  "
                          "Current:253  Offset:0.00";
// Four decimals are what the dump prints; moon_data() uses the same place with six, 40.889958 and
// -75.585972.
const QByteArray HomePlace = "40.8900 -75.5860 FN20ev"; // where the controller is at power-on

// Where the firmware sees the moon: from the place at power-on just after power-on
// (2020-08-15 00:00:04Z), and from JO59fb at 2026-12-15 12:00:00Z.
const QByteArray MoonAtPowerOn = "AZ:338.17 EL:-23.16";
// Both strings are written as the reply to \M and the dump's moon line print them, so one constant
// serves both. Their numbers are compared within the tolerance, the text around them exactly.
const QByteArray MoonOverJO59fb = "AZ:120.05 EL:5.52";

// The simulator computes the moon as the firmware does, but not in its single precision:
// the moon's numbers are compared within this many degrees, everything else byte for
// byte.
constexpr double MoonTolerance = 0.1;

// Puts a # in the place of the moon's two numbers and appends the numbers to the list, azimuth
// first. What is left can be compared byte for byte. Text without a moon comes back unchanged and
// adds nothing to the list.
QByteArray withoutMoonNumbers(const QByteArray &text, QList<double> &numbers)
{
    // Starting at "oon" lets one pattern fit both "Moon: " from \M and "moon: " from the dump. It
    // asks for two decimals: a reply that prints fewer stays unmasked, and one that prints more
    // leaves a digit behind the #, so a change of format still fails the comparison.
    static const QRegularExpression moon(
        QStringLiteral(R"((oon: AZ:)(-?\d+\.\d\d) EL:(-?\d+\.\d\d))"));
    // Latin-1 maps each byte to one character and back, so bytes that are not ASCII survive the
    // trip through QString.
    QString s = QString::fromLatin1(text);
    // The numbers have to be collected before the replacement below wipes them out of the text.
    for (QRegularExpressionMatchIterator it = moon.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        numbers << match.captured(2).toDouble() << match.captured(3).toDouble();
    }
    // The first group keeps the text in front of the azimuth, so a difference there, such as a
    // wrong capital, still shows.
    s.replace(moon, QStringLiteral("\\1# EL:#"));
    return s.toLatin1();
}

// Compares the text exactly and the moon's numbers within MoonTolerance. A failing check in here
// marks the test as failed but returns from this helper only, so the calling test goes on to its
// next statement.
void compareReplies(const QByteArray &actual, const QByteArray &expected)
{
    QList<double> got;
    QList<double> wanted;
    // Each call fills its own list, so it does not matter which of the two is evaluated first.
    QCOMPARE(withoutMoonNumbers(actual, got), withoutMoonNumbers(expected, wanted));
    // The loop below indexes both lists with one counter and relies on their sizes being equal.
    QCOMPARE(got.size(), wanted.size());
    // The difference is a plain one that does not wrap at north: 359.98 against 0.02 would count
    // as 359.96 degrees apart. The expected azimuths, 338.17 and 120.05, are far enough from north
    // for this not to matter.
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(std::abs(got[i] - wanted[i]) <= MoonTolerance,
                 qPrintable(QStringLiteral("moon at %1, expected %2").arg(got[i]).arg(wanted[i])));
    }
}

// One block of the debug dump: the header after the version, then its lines.
QByteArray block(const QByteArray &header, const QByteArrayList &lines)
{
    // The header comes from the caller because the builds differ there: uptime in one, clock and
    // place in the other.
    QByteArray out = "debug: \t2023.10.06.2200\t\t" + header + "\r\n";
    for (const QByteArray &line : lines)
        out += '\t' + line + "\r\n";
    // A block closes with three bare LFs and a CR LF. These five bytes count towards its length,
    // and so towards the time at which the next block is due: 44 for the header line, 162 for the
    // idle azimuth, 19 for CONFIG_NOT_DIRTY and 5 here make 230.
    return out + "\n\n\n\r\n";
}

// The azimuth-only build's block: uptime in the header.
QByteArray stockDump(int uptime, const QByteArray &az = IdleAz,
                     const QByteArray &config = "CONFIG_NOT_DIRTY",
                     const QByteArray &format = "GS-232B")
{
    // The uptime is in whole seconds, cut and not rounded: a block at 5200 ms shows 5. A second
    // digit in it makes the block one byte longer, which the rows that are exact to the
    // millisecond depend on.
    return block("Uptime:" + QByteArray::number(uptime) + "\t\t" + format, {az, config});
}

// The full build's block: clock and place in the header, elevation and moon lines.
QByteArray fullDump(const QByteArray &clock, const QByteArray &moon, const QByteArray &az = IdleAz,
                    const QByteArray &el = IdleEl, const QByteArray &config = "CONFIG_NOT_DIRTY",
                    const QByteArray &place = HomePlace, const QByteArray &tracking = "INACTIVE")
{
    // The protocol name is fixed to GS-232B here, so this helper fits only scripts run with gs232a
    // off. The space after the tracking word is part of the line the controller sends.
    return block(clock + '\t' + place + "\t\tGS-232B",
                 {az, el, "moon: " + moon + "  TRACKING_" + tracking + ' ', config});
}

// Plays a script on a new engine and returns all that it sent as one string. The string does not
// say which step a byte came from. Rows that test a moment therefore place a C one millisecond
// before it: the C's answer has to stand in front of the output that is due.
QByteArray run(const Script &script, Build build = Build::Full, bool gs232a = false)
{
    SimOptions options;
    options.build = build;
    options.gs232a = gs232a;
    // A new engine for each run starts from power-on, so neither a row nor the other build sees
    // settings, pins or a position left by an earlier run.
    SimEngine engine(options);
    QByteArray out;
    for (const Step &step : script) {
        // Both calls return what the controller sent up to that time, so output that falls due
        // between two steps is collected with the later one.
        out += step.bytes.isEmpty() ? engine.advance(Millis(step.atMs))
                                    : engine.receive(step.bytes, Millis(step.atMs));
    }
    return out;
}

} // namespace

// addColumn and QFETCH need these types known to Qt's meta-type system; a QList of Step gets its
// own from Step. The macros specialise a global template and so have to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Exchanges)
Q_DECLARE_METATYPE(Build)

class TestSimEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: framing_data() fills the table and framing()
    // runs once for each row. Rename the two together, or the QFETCH calls find no data.
    void framing_data();
    void framing();
    void gs232_data();
    void gs232();
    void backslash_data();
    void backslash();
    void overTime_data();
    void overTime();
    void calibration_data();
    void calibration();
    void boardReset_data();
    void boardReset();
    void moon_data();
    void moon();
};

// Echo, line ends, upper-casing and bounded lines, all at time zero: alike in both
// builds.
void TestSimEngine::framing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // Shared by the first rows: a trailing LF or lower-case letters must leave not one byte of the
    // answer changed.
    const QByteArray cv = echoed("\\?CV", "\\!OKCV2023.10.06.2200");
    QTest::newRow("backslash command echoed with its CR") << QByteArray("\\?CV\r") << cv;
    QTest::newRow("LF after the CR does nothing") << QByteArray("\\?CV\r\n") << cv;
    QTest::newRow("letters upper-cased, in the echo too") << QByteArray("\\?cv\r") << cv;
    // The line is kept as X1. Had the LF ended it or stayed in it, the answer would be "?>", as
    // for a lone X.
    QTest::newRow("LF inside a line is dropped")
        << QByteArray("X\n1\r") << QByteArray("Speed X1\r\n");
    // The LF does appear in the echo, yet the command is still recognised as \?CV: what is echoed
    // and what is stored are decided separately.
    QTest::newRow("LF before the CR echoed, not stored")
        << QByteArray("\\?CV\n\r") << QByteArray("\\?CV\n\r\r\n\\!OKCV2023.10.06.2200\r\n");
    // C and X can be tested at time zero because the start-up window does not hold them back.
    QTest::newRow("GS-232 not echoed, lower case accepted")
        << QByteArray("c\rx2\r") << QByteArray("AZ=180\r\nSpeed X2\r\n");
    QTest::newRow("no reply text still sends an empty line")
        << QByteArray("S\r\\D\r") << QByteArray("\r\n" + echoed("\\D", ""));
    // Three CRs give three answers. The LF between them neither makes a line nor draws a reply.
    QTest::newRow("bare CR is an empty command, LF nothing")
        << QByteArray("\r\n\r\r") << QByteArray("?>\r\n").repeated(3);
    // The echo goes out as the bytes come in and does not wait for the CR, so an unfinished
    // command is already visible.
    QTest::newRow("no CR, nothing runs") << QByteArray("\\?CV") << QByteArray("\\?CV");
    // The line end that would follow the echo is sent all the same, so the reply still starts on a
    // line of its own.
    QTest::newRow("slash runs a backslash command without echo")
        << QByteArray("/?cv\r") << QByteArray("\r\n\\!OKCV2023.10.06.2200\r\n");
    // A backslash inside a GS-232 line turns the echo on until a backslash command ends.
    QTest::newRow("echo starts at the backslash, stays on after a GS-232 line")
        << QByteArray("Q\\?CV\rC\r\n\\?PG\rC\r")
        << QByteArray("\\?CV\r?>\r\nC\rAZ=180\r\n\n" + echoed("\\?PG", "\\!OKPG") + "AZ=180\r\n");
    // Traced: Q is silent, the backslash turns the echo on, and its CR is echoed before "?>". The
    // slash command is then echoed although it would not be by itself, and its end turns the echo
    // off, so the C after it is silent.
    QTest::newRow("a slash command ends the echo too")
        << QByteArray("Q\\\r/?PG\rC\r") << QByteArray("\\\r?>\r\n/?PG\r\r\n\\!OKPG\r\nAZ=180\r\n");
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    QTest::newRow("garbage bytes") << QByteArray("\x00\xff\x01\r", 4) << QByteArray("?>\r\n");

    // Far longer than a stored line may be. The rows below check that such a line is refused as a
    // whole and that the one after it starts from nothing.
    const QByteArray flood(100000, 'C');
    QTest::newRow("over-long GS-232 line dropped, next line runs")
        << QByteArray(flood + "\rC\r") << QByteArray("?>\r\nAZ=180\r\n");
    // Only the stored line is bounded, not the echo: all 100001 bytes come back before the error.
    QTest::newRow("over-long backslash line dropped")
        << QByteArray("\\" + flood + "\r") << echoed("\\" + flood, "Error.");
    QTest::newRow("over-long query dropped")
        << QByteArray("\\?AZ" + flood + "\r") << echoed("\\?AZ" + flood, "\\!??");
    // A query ignores what follows its letters, so padding shows where the limit is.
    const QByteArray atLimit = "\\?CV" + QByteArray(SimEngine::MaxLineBytes - 4, ' ');
    // The four bytes of \?CV and MaxLineBytes - 4 spaces make exactly MaxLineBytes. The CR that
    // ends the line does not count.
    QTest::newRow("line at the limit runs")
        << QByteArray(atLimit + "\r") << echoed(atLimit, "\\!OKCV2023.10.06.2200");
    QTest::newRow("one byte more is dropped")
        << QByteArray(atLimit + " \r") << echoed(atLimit + ' ', "\\!??");
}

void TestSimEngine::framing()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The same expected bytes serve both builds, so a row added to this table must not use a
    // command that they answer differently.
    QCOMPARE(run({{0, input}}, Build::Stock), expected);
    QCOMPARE(run({{0, input}}, Build::Full), expected);
}

// GS-232 lines after the start-up window, in the stock and the full build.
void TestSimEngine::gs232_data()
{
    QTest::addColumn<bool>("gs232a");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stock");
    QTest::addColumn<QByteArray>("full");

    // The reply of a command that was accepted but has nothing to say. Against "?>" it is the only
    // sign that the arguments passed.
    const QByteArray empty = "\r\n";
    const QByteArray unknown = "?>\r\n";
    // Without elevation B is unknown, but C2 still sends its elevation field, filled with 000. The
    // full build shows 45.088 cut to 045.
    QTest::newRow("GS-232B positions, C3 like C")
        << false << QByteArray("C\rC3\rB\rC2\r")
        << QByteArray("AZ=180\r\nAZ=180\r\n" + unknown + "AZ=180EL=000\r\n")
        << QByteArray("AZ=180\r\nAZ=180\r\nEL=045\r\nAZ=180EL=045\r\n");
    // The GS-232A form has no names: a sign and four digits for each axis, one straight after the
    // other.
    QTest::newRow("GS-232A positions")
        << true << QByteArray("C\rB\rC2\r") << QByteArray("+0180\r\n" + unknown + "+0180+0000\r\n")
        << QByteArray("+0180\r\n+0045\r\n+0180+0045\r\n");
    // Seven commands, so seven empty lines. M630 is the end of the raw range, 180 + 450, and is
    // still accepted; the row on malformed arguments has M631 refused.
    QTest::newRow("commands without reply text")
        << false << QByteArray("M200\rM000\rM630\rS\rA\rL\rH\r") << empty.repeated(7)
        << empty.repeated(7);
    // The stock build accepts W for the sake of its azimuth, but does not know E, U and D.
    QTest::newRow("elevation commands")
        << false << QByteArray("W200 030\rE\rU\rD\r") << QByteArray(empty + unknown.repeated(3))
        << empty.repeated(4);
    // The reverse of the usual case: the stock build takes what the full build refuses, since only
    // the full build requires the elevation.
    QTest::newRow("W with the azimuth alone") << false << QByteArray("W180\r") << empty << unknown;
    // Nine lines. The stock build refuses the seven whose azimuth is wrong and accepts the last
    // two, W200 181 and W200 with a badly spaced 30, because it does not look at the elevation.
    QTest::newRow("malformed arguments, elevation ignored without it")
        << false << QByteArray("M\rM90\rM0900\rMX00\rM631\rW20\rW631 000\rW200 181\rW200  30\r")
        << QByteArray(unknown.repeated(7) + empty + empty) << unknown.repeated(9);
    QTest::newRow("R sends an extra LF")
        << false << QByteArray("R\r") << QByteArray("\n\r\n") << QByteArray("\n\r\n");
    const QByteArray speeds = "Speed X1\r\nSpeed X4\r\n" + unknown.repeated(3);
    QTest::newRow("speed") << false << QByteArray("X1\rX4\rX\rX0\rX5\r") << speeds << speeds;
    const QByteArray modes = "Mode 360 degree\r\nMode 450 degree\r\n" + unknown;
    QTest::newRow("rotation mode") << false << QByteArray("P36\rP45\rP40\r") << modes << modes;
    // At power-on the starting point is 180, the south, so the first Z switches to north and the
    // second one back.
    const QByteArray centre = "N Center\r\nS Center\r\n";
    QTest::newRow("Z toggles the centre") << false << QByteArray("Z\rZ\r") << centre << centre;
    // The keystroke is swallowed, whatever it is, and the next line runs as usual.
    const QByteArray calibrated = "Rotate to full CCW and send keystroke...\r\nWrote to memory\r\n"
                                  "AZ=180\r\n"
                                  "Rotate to full CW and send keystroke...\r\nWrote to memory\r\n";
    // Traced: the x answers O's prompt and is gone, so C runs as a fresh line. F then takes the LF
    // as its keystroke, although an LF after a CR does nothing elsewhere. A terminal that ends
    // lines with CR LF therefore answers the prompt at once.
    QTest::newRow("O and F wait for a keystroke")
        << false << QByteArray("O\rxC\rF\r\n") << calibrated << calibrated;
    // G and Q are letters without a command here. Q has a meaning only behind a backslash, where
    // it saves the settings.
    QTest::newRow("unknown commands")
        << false << QByteArray("?\rG\rQ\r") << unknown.repeated(3) << unknown.repeated(3);
}

void TestSimEngine::gs232()
{
    QFETCH(bool, gs232a);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stock);
    QFETCH(QByteArray, full);
    QCOMPARE(run({{Up, input}}, Build::Stock, gs232a), stock);
    QCOMPARE(run({{Up, input}}, Build::Full, gs232a), full);
}

// One backslash command at time zero: its reply line after the echo, in the stock and
// the full build.
void TestSimEngine::backslash_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("stock");
    QTest::addColumn<QByteArray>("full");

    // For commands that do not depend on the elevation hardware, the clock or the moon: one reply
    // fills both columns.
    const auto same = [](const char *name, const QByteArray &command, const QByteArray &reply) {
        QTest::newRow(name) << command << reply << reply;
    };
    // A command that the stock build lacks gets an empty reply line behind its echo, not an error,
    // so the stock column holds an empty array.
    const auto fullOnly = [](const char *name, const QByteArray &command, const QByteArray &reply) {
        QTest::newRow(name) << command << QByteArray() << reply;
    };
    // For commands that both builds answer, each in its own way, mostly because one of them has no
    // value to report.
    const auto differ = [](const char *name, const QByteArray &command, const QByteArray &stock,
                           const QByteArray &full) {
        QTest::newRow(name) << command << stock << full;
    };

    same("version", "\\?CV", "\\!OKCV2023.10.06.2200");
    same("azimuth, raw", "\\?AZ", "\\!OKAZ180.000000");
    // The elevation pot at its power-on count, 257: (257 - 1) x 180 / 1022 = 45.088062.
    QTest::newRow("elevation") << QByteArray("\\?EL") << QByteArray("\\!??EL")
                               << QByteArray("\\!OKFS+045.088062");
    // The stock build keeps all the commas and leaves the fields it has no value for empty, so a
    // reader can still go by position.
    differ("full status", "\\?FS", "\\!OKFS180.000000,,0,,,,;",
           "\\!OKFS180.000000,+045.088062,0,0,,0,2020-08-15 00:00:00Z;");
    differ("clock query", "\\?CL", "\\!??CL", "\\!OKCL2020-08-15 00:00:00Z");
    differ("GPS sync", "\\?GS", "\\!??", "\\!OKGS0");
    differ("elevation on", "\\?EO", "\\!??", "\\!OKEO");
    differ("elevation off", "\\?EF", "\\!??", "\\!OKEF");
    differ("moon tracking status", "\\?TM", "\\!??", "\\!OKTM");
    same("azimuth status", "\\?AS", "\\!OKAS0");
    QTest::newRow("elevation status")
        << QByteArray("\\?ES") << QByteArray("\\!??ES") << QByteArray("\\!OKES0");
    // These take no argument and are confirmed with their own letters. Whether they turn or stop
    // anything is checked in the overTime rows, not here.
    for (const char *letters : {"RL", "RR", "RU", "RD", "AO", "AF", "PG", "SS", "SA", "SE"})
        same(letters, QByteArray("\\?") + letters, QByteArray("\\!OK") + letters);

    // The pins: two digits, or A and a digit.
    for (const char *letters : {"DO", "DH", "DL", "DI", "DP"}) {
        same(letters, QByteArray("\\?") + letters + "05", QByteArray("\\!OK") + letters);
        // The row's name is a temporary that lives until the call returns. That is long enough,
        // since newRow keeps its own copy.
        same(QByteArray(letters + QByteArray(", analog pin")), QByteArray("\\?") + letters + "A3",
             QByteArray("\\!OK") + letters);
    }
    // The reply repeats the pin before the value: 050 is pin 05 and level 0.
    same("digital read, pin never set", "\\?DR05", "\\!OKDR050");
    same("digital read, analog pin", "\\?DRA3", "\\!OKDRA30");
    // Pin 00 followed by the count in four digits. Raw 180 is the start of the travel, where the
    // count is 1 and not 0.
    same("analog read, azimuth potentiometer at raw 180", "\\?AR00", "\\!OKAR000001");
    same("analog read, A0 is the same channel", "\\?ARA0", "\\!OKARA00001");
    // Pin 01, count 0257, the count behind the 45.088062 of the elevation query. The stock build
    // reports it too, although it has no elevation to derive from it.
    same("analog read, elevation potentiometer at 45", "\\?AR01", "\\!OKAR010257");
    // Two characters for the pin, then exactly three digits for the value; the tone below takes
    // four for its frequency. Values are padded and not cut short, which is why 0512 and 05100 are
    // refused further down.
    same("analog write", "\\?AW05128", "\\!OKAW");
    same("tone", "\\?DT051000", "\\!OKDT");
    same("no tone", "\\?NT05", "\\!OKNT");
    same("pin, one digit", "\\?DR5", "\\!??");
    same("pin, three digits", "\\?DH055", "\\!??");
    same("pin, letter other than A", "\\?DLB1", "\\!??");
    same("pin, A without a digit", "\\?ARAX", "\\!??");
    same("pin missing", "\\?DO", "\\!??");
    same("analog write, value short", "\\?AW0512", "\\!??");
    same("tone, frequency short", "\\?DT05100", "\\!??");
    same("no tone, pin malformed", "\\?NTX5", "\\!??");
    for (const char *letters : {"RC", "RG", "ZZ"})
        same(letters, QByteArray("\\?") + letters, "\\!??");
    same("go to azimuth", "\\?GA200.5", "\\!OKGA");
    // The limit lies between 450.9 and 451. A fraction above 450 is still accepted.
    same("go to azimuth, below 451", "\\?GA450.9", "\\!OKGA");
    same("go to azimuth, 451", "\\?GA451", "\\!??GA");
    same("go to azimuth, negative", "\\?GA-1", "\\!??GA");
    // A missing number counts as 0 and is no error: the antenna does set off for north, as an
    // overTime row shows.
    same("go to azimuth, no number", "\\?GA", "\\!OKGA");
    same("go to elevation, accepted without elevation too", "\\?GE90", "\\!OKGE");
    same("go to elevation, too high", "\\?GE181", "\\!??GE");
    // Answered like an unknown query, yet the restart takes place five seconds later. The reply
    // alone does not tell the two apart.
    same("restart", "\\?RB", "\\!??");
    same("unknown query", "\\?XY", "\\!??");
    same("query with one letter", "\\?E", "\\!??");
    same("query without letters", "\\?", "\\!??");

    // The reply repeats the number that was asked for, with two decimals. It is not the new
    // reading, which comes out at 122.8 in this case.
    same("calibrate azimuth", "\\A123.4", "Azimuth calibrated to 123.40");
    same("calibrate azimuth, longest", "\\A0359.1234", "Azimuth calibrated to 359.12");
    same("calibrate azimuth, no number", "\\A", "Azimuth calibrated to 0.00");
    same("calibrate azimuth, 360", "\\A360", "Azimuth calibrated to 360.00");
    same("calibrate azimuth, above 360", "\\A360.01", "Error.");
    // The value would be 1 and in range, so it is the count of digits before the point that is
    // refused. Four, as in 0359, are accepted.
    same("calibrate azimuth, 5 digits", "\\A00001", "Error.");
    same("calibrate azimuth, not a number", "\\A1X", "Error.");
    fullOnly("calibrate elevation", "\\B45", "Elevation calibrated to 45.00");
    fullOnly("calibrate elevation, too high", "\\B181", "Error.");

    // The clock has no memory of the time: it starts at this date at power-on and after a board
    // reset.
    fullOnly("clock, from power-on", "\\C", "2020-08-15 00:00:00Z");
    // Twelve digits, the seconds taken as 0. The 29th of February is accepted here because 2024 is
    // a leap year; the same day in 2023 is refused below.
    fullOnly("set clock", "\\O202402291359", "Clock set to 2024-02-29 13:59:00Z");
    fullOnly("set clock with seconds", "\\O20231231235930", "Clock set to 2023-12-31 23:59:30Z");
    fullOnly("set clock, first year", "\\O202101010000", "Clock set to 2021-01-01 00:00:00Z");
    fullOnly("set clock, last year", "\\O206912312359", "Clock set to 2069-12-31 23:59:00Z");
    const QByteArray clockUsage = "Error. Usage: \\OYYYYMMDDHHmm[ss]";
    fullOnly("set clock, year before", "\\O202012312359", clockUsage);
    fullOnly("set clock, year after", "\\O207001010000", clockUsage);
    fullOnly("set clock, no such day", "\\O202302291200", clockUsage);
    fullOnly("set clock, hour 24", "\\O202310062400", clockUsage);
    fullOnly("set clock, too short", "\\O2023100622", clockUsage);
    // Twelve digits or fourteen are accepted, nothing in between, so half a seconds field is an
    // error.
    fullOnly("set clock, 13 digits", "\\O2023100622001", clockUsage);
    // Twelve characters, the right length, so that the dashes and not the length are what gets it
    // refused.
    fullOnly("set clock, not digits", "\\O2023-10-0622", clockUsage);

    fullOnly("time zone", "\\V-5", "Timezone offset set to -5.00");
    fullOnly("time zone, fraction", "\\V5.75", "Timezone offset set to 5.75");
    fullOnly("time zone, lowest", "\\V-24", "Timezone offset set to -24.00");
    // The limit is 24 hours to either side, and -24 itself is accepted.
    fullOnly("time zone, out of range", "\\V24.5", "Error.");
    fullOnly("time zone, not a number", "\\V-", "Error.");

    // The result is the middle of the subsquare. Longitude: F is -80, 2 adds 4, X adds 23/12 and
    // the half step adds 1/24, together -74.0417. Latitude: N is 40, 0 adds nothing, R adds 17/24
    // and the half step 1/48, together 40.7292.
    fullOnly("locator", "\\GFN20XR", "Coordinates set to: 40.7292 -74.0417");
    fullOnly("locator, south-west corner", "\\GAA00AA", "Coordinates set to: -89.9792 -179.9583");
    fullOnly("locator, north-east corner", "\\GRR99XX", "Coordinates set to: 89.9792 179.9583");
    const QByteArray locatorUsage = "Error.  Usage \\Gxxxxxx";
    fullOnly("locator, four characters", "\\GFN20", locatorUsage);
    // The pairs have different limits: the field's letters run from A to R, the subsquare's from A
    // to X. This row and the next go one letter past each.
    fullOnly("locator, field past R", "\\GSN20XR", locatorUsage);
    fullOnly("locator, subsquare past X", "\\GFN20XY", locatorUsage);

    same("debug", "\\D", "");
    same("debug with its period", "\\D5", "");
    same("long path", "\\L", "");
    // The restart is only announced here. Until the five seconds are over the controller goes on
    // answering as before.
    same("initialize EEPROM", "\\E", "Initialized eeprom, resetting unit in 5 seconds...");
    same("save", "\\Q", "Settings saved in EEPROM, resetting unit in 5 seconds...");
    same("starting point", "\\I", "Azimuth starting point is 180");
    same("starting point set", "\\I180", "Azimuth starting point set to 180");
    same("starting point set to 0", "\\I0", "Azimuth starting point set to 0");
    same("starting point set to 359", "\\I359", "Azimuth starting point set to 359");
    // 360 is kept as it is and not turned into 0, so the raw azimuth then starts at 360.
    same("starting point, 360", "\\I360", "Azimuth starting point set to 360");
    same("starting point, four digits", "\\I0180", "Azimuth starting point set to 180");
    same("rotation capability set", "\\J450", "Azimuth rotation capability set to 450");
    same("rotation capability set to 360", "\\J360", "Azimuth rotation capability set to 360");
    // 0 and 451 are refused, 360 and 450 accepted. Without a number \J reports the capability, so
    // a bare \J is not an error.
    same("rotation capability, 0", "\\J0", "Error.  Format: \\Jx[x][x]");
    same("rotation capability, 451", "\\J451", "Error.  Format: \\Jx[x][x]");
    same("rotation capability", "\\J", "Azimuth rotation capability is 450");
    // Without a digit \K reports the state. Mind the sense of the digits: 0 enables the brake and
    // 1 disables it.
    same("brake", "\\K", "Az brake enabled.");
    same("brake enabled", "\\K0", "Az brake enabled.");
    same("brake disabled", "\\K1", "Az brake disabled.");
    same("brake, other digit", "\\K2", "Error.");
    fullOnly("moon tracking off", "\\M0", "Moon tracking deactivated.");
    fullOnly("moon tracking on", "\\M1", "Moon tracking activated.");
    // The expected numbers belong to four seconds after power-on and the command runs at time
    // zero. The sky turns about 360 x 4 / 86400 = 0.017 degrees in that time, well within the
    // tolerance.
    fullOnly("moon position", "\\M", "Moon: " + MoonAtPowerOn);
    fullOnly("moon position, anything after M", "\\M2", "Moon: " + MoonAtPowerOn);
    // The full build knows the command and refuses it because the moon stands at -23 degrees just
    // after power-on. The stock build answers "?>", as both do for the sun in the next row.
    differ("calibrate to the moon below the horizon", "\\XM", "?>", "Error.");
    same("calibrate to the sun", "\\XS", "?>");
    same("clear offsets", "\\X0", "Cleared calibration offsets");
    same("display mode", "\\+", "Azimuth Display Mode: Raw Degrees");
    // Pins, park, remote port, autopark, PWM: in neither build.
    for (const char *letter : {"F", "N", "P", "R", "S", "T", "U", "W", "Y", "Z"})
        same(letter, QByteArray("\\") + letter, "");
    same("lone backslash", "\\", "");
}

void TestSimEngine::backslash()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, stock);
    QFETCH(QByteArray, full);
    // The tolerant comparison is needed for the \M rows only; replies without a moon are still
    // compared exactly. Both builds start from power-on, so the row checks nothing but this one
    // command.
    compareReplies(run({{0, command + '\r'}}, Build::Stock), echoed(command, stock));
    compareReplies(run({{0, command + '\r'}}, Build::Full), echoed(command, full));
}

// State that changes over time: turning, the clock, the debug dump, restarts.
void TestSimEngine::overTime_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<bool>("gs232a");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray empty = "\r\n";
    const QByteArray right = "\n\r\n"; // R's reply
    // Short names, so that the first line of each row shows the build and the protocol side by
    // side.
    const auto full = Build::Full;
    const auto stock = Build::Stock;

    // The position is what the pots read. At 6 deg/s the azimuth pot moves 13.63 counts
    // a second (1022 counts over 450 degrees), the elevation pot 34.07 (over 180); the
    // controller reads the nearest whole count and works out, in single precision,
    // raw azimuth = 180 + (count - 1) x 450 / 1022 and elevation = (count - 1) x 180 /
    // 1022. A target is reached on the count that reads nearest to it.
    QTest::newRow("start-up window: L R M P Z O F do nothing for 5 s")
        << full << false
        << Script{{0, "L\rR\rM200\rP36\rZ\rO\rF\rX2\rW190 045\r"}, {4999, "R\r"}, {5000, "Z\r"}}
        << empty.repeated(7) + "Speed X2\r\n" + empty + empty + "N Center\r\n";
    // After 2 s: azimuth count 1 + 27.25 -> 28 (191.89), elevation 257 - 68.13 -> 189
    // (33.11); then the counts nearest the targets: 46 (199.81) and 171 (29.94).
    QTest::newRow("W turns both axes at 6 deg/s and stops at the target")
        << full << false << Script{{0, "W200 030\r"}, {2000, "C2\r"}, {10000, "C2\r"}}
        << empty + "AZ=191EL=033\r\n" + "AZ=199EL=029\r\n";
    // Calls between the start and the end of a turn catch it halfway: one second after M190 the
    // count has gone from 46 to 32, raw 193.65, and only then on to 24.
    QTest::newRow("M turns the azimuth only, to lower values too")
        << full << false
        << Script{{Up, "M200\r"},
                  {Up + 10000, "M190\r"},
                  {Up + 11000, "C2\r"},
                  {Up + 20000, "C2\r"}}
        << empty + empty + "AZ=193EL=045\r\n" + "AZ=190EL=045\r\n"; // counts 46 -> 32 -> 24
    // Raw 450 is count 614.2: count 614 reads 449.911926 (printed to 8 digits), a whole
    // degree short.
    QTest::newRow("the raw azimuth runs on past 360: east is near 450")
        << stock << false << Script{{Up, "M450\r"}, {Up + 100000, "C\r\\?AZ\r"}}
        << empty + "AZ=089\r\n" + echoed("\\?AZ", "\\!OKAZ449.911930");
    // 170 lies below the starting point of 180, so it can be reached only as 170 + 360 = 530,
    // which is inside the raw range of 180 to 630.
    QTest::newRow("a heading left of the start point is reached through the overlap")
        << stock << false << Script{{Up, "M170\r"}, {Up + 100000, "C\r\\?AZ\r"}}
        << empty + "AZ=170\r\n" + echoed("\\?AZ", "\\!OKAZ530.048950"); // count 796
    // From raw 450 the heading 200 can be had at raw 200, 250 degrees back, or at raw 560, 110
    // degrees on. The second is nearer.
    QTest::newRow("a heading is reached the nearer way")
        << stock << false
        << Script{{Up, "M450\r"}, {Up + 100000, "M200\r"}, {Up + 200000, "\\?AZ\r"}}
        << empty + empty + echoed("\\?AZ", "\\!OKAZ559.990230"); // count 864
    // Counts 25 (190.5 is 24.85) and 252 (44.25 is 252.24).
    QTest::newRow("go-to queries take fractions, the pots stop on whole counts")
        << full << false << Script{{0, "\\?GA190.5\r\\?GE44.25\r"}, {10000, "\\?AZ\r\\?EL\r"}}
        << echoed("\\?GA190.5", "\\!OKGA") + echoed("\\?GE44.25", "\\!OKGE") +
               echoed("\\?AZ", "\\!OKAZ190.567520") + echoed("\\?EL", "\\!OKFS+044.207436");
    // Heading 0 is raw 360, which is count 409.8 and so 410, reading 360.088. The turn of 180
    // degrees takes 30 s, well inside the 100 s allowed.
    QTest::newRow("go to azimuth without a number turns to 0")
        << stock << false << Script{{0, "\\?GA\r"}, {100000, "C\r\\?AZ\r"}}
        << echoed("\\?GA", "\\!OKGA") + "AZ=000\r\n" +
               echoed("\\?AZ", "\\!OKAZ360.088070"); // count 410
    // In 1.5 s the azimuth count gains 20.4 and the elevation count 51.1: 21 reads 188.8 and 308
    // reads 54.07. S stops both axes, so 3.5 s later nothing has moved on.
    QTest::newRow("R and U until S")
        << full << false << Script{{Up, "R\rU\r"}, {Up + 1500, "S\r"}, {Up + 5000, "C2\r"}}
        << right + empty + empty + "AZ=188EL=054\r\n"; // counts 21 and 308
    // The azimuth turns for one second and the elevation for two, so equal times on both axes
    // would give other numbers.
    QTest::newRow("A and E stop one axis each")
        << full << false
        << Script{{Up, "R\rD\r"}, {Up + 1000, "A\r"}, {Up + 2000, "E\r"}, {Up + 5000, "C2\r"}}
        << right + empty + empty + empty + "AZ=186EL=033\r\n";
    // The elevation is stopped at 54.07, just short of its target of 55. A stop that came too late
    // would show as 055.
    QTest::newRow("stop queries")
        << full << false
        << Script{{0, "W190 055\r"}, {1000, "\\?SA\r"}, {1500, "\\?SE\r"}, {5000, "C2\r"}}
        << empty + echoed("\\?SA", "\\!OKSA") + echoed("\\?SE", "\\!OKSE") + "AZ=186EL=054\r\n";
    // After 1 s: counts 1 + 13.63 -> 15 and 257 - 34.07 -> 223.
    QTest::newRow("rotation queries and the rotation status")
        << full << false << Script{{0, "\\?RR\r\\?RD\r"}, {1000, "\\?AS\r\\?ES\r\\?SS\r\\?FS\r"}}
        << echoed("\\?RR", "\\!OKRR") + echoed("\\?RD", "\\!OKRD") + echoed("\\?AS", "\\!OKAS1") +
               echoed("\\?ES", "\\!OKES1") + echoed("\\?SS", "\\!OKSS") +
               echoed("\\?FS", "\\!OKFS186.164380,+039.099804,0,0,,0,2020-08-15 00:00:01Z;");
    // The azimuth needs 450 / 6 = 75 s to reach raw 630, which is heading 270, and so gets there
    // before the limit of 120 s for one rotation.
    QTest::newRow("R stops at the end of the travel, U at 180")
        << full << false << Script{{Up, "R\rU\r"}, {Up + 100000, "C2\r\\?AZ\r"}}
        << right + empty + "AZ=270EL=180\r\n" + echoed("\\?AZ", "\\!OKAZ630.000000");
    QTest::newRow("L and D stop at the start point and 0")
        << full << false << Script{{0, "W300 045\r"}, {30000, "L\rD\r"}, {130000, "C2\r"}}
        << empty + empty + empty + "AZ=180EL=000\r\n";
    // X1 is needed to get to the time limit: at full speed the end of the travel would come first,
    // after 75 s. At 1.5 deg/s 120 s make 180 degrees, so the antenna stops at raw 360 and the
    // status says idle.
    QTest::newRow("rotation given up after 120 s")
        << stock << false << Script{{Up, "X1\rR\r"}, {Up + 200000, "C\r\\?AS\r"}}
        << "Speed X1\r\n" + right + "AZ=000\r\n" + echoed("\\?AS", "\\!OKAS0");
    // The pot's whole range of counts now covers 360 degrees, so the end of the travel, count
    // 1023, reads 540. M is checked against the narrowed range as well: 541 is refused and 540
    // accepted.
    QTest::newRow("P36 narrows the raw range to 180-540")
        << stock << false << Script{{Up, "P36\rR\r"}, {Up + 100000, "\\?AZ\r\\J\rM541\rM540\r"}}
        << "Mode 360 degree\r\n" + right + echoed("\\?AZ", "\\!OKAZ540.000000") +
               echoed("\\J", "Azimuth rotation capability is 360") + "?>\r\n" + empty;
    // The antenna stays where it is; count 1 now stands for 0 instead of 180. The queries wait 100
    // ms because the change shows only once the azimuth has been read again.
    QTest::newRow("Z puts the start point north")
        << stock << false << Script{{Up, "Z\r"}, {Up + 100, "C\r\\?AZ\r\\I\r"}}
        << "N Center\r\nAZ=000\r\n" + echoed("\\?AZ", "\\!OKAZ000.000000") +
               echoed("\\I", "Azimuth starting point is 0");
    // A quarter of 6 deg/s gives 3 degrees in 2 s: count 1 + 6.8, so 8, which reads 183.08.
    QTest::newRow("X1 turns at a quarter of the speed")
        << full << false << Script{{Up, "X1\rM190\r"}, {Up + 2000, "C\r"}}
        << "Speed X1\r\n" + empty + "AZ=183\r\n";
    QTest::newRow("long path turns 180 degrees")
        << full << false << Script{{Up, "M010\r"}, {Up + 100000, "\\L\r"}, {Up + 200000, "C\r"}}
        << empty + echoed("\\L", "") + "AZ=190\r\n";
    // \A100 moves the scale and not the antenna, so M110 turns it 10 degrees on from where it
    // stands. The first C2 comes after 100 ms, when the azimuth has been read with its new offset.
    QTest::newRow("calibration shifts readings and targets")
        << full << false
        << Script{{0, "\\A100\r\\B50\r"}, {100, "C2\r"}, {Up, "M110\r"}, {Up + 10000, "C2\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\B50", "Elevation calibrated to 50.00") + "AZ=100EL=050\r\n" + empty +
               "AZ=110EL=050\r\n";
    QTest::newRow("offsets cleared")
        << full << false << Script{{0, "\\A100\r\\B50\r\\X0\rC2\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\B50", "Elevation calibrated to 50.00") +
               echoed("\\X0", "Cleared calibration offsets") + "AZ=180EL=045\r\n";
    QTest::newRow("display mode cycles") << stock << false << Script{{0, "\\+\r\\+\r\\+\r"}}
                                         << echoed("\\+", "Azimuth Display Mode: Raw Degrees") +
                                                echoed("\\+", "Azimuth Display Mode: +Overlap") +
                                                echoed("\\+", "Azimuth Display Mode: Normal");
    // After one second the azimuth is still on its way at 186.16, while the elevation had less
    // than 5 degrees to go and has arrived.
    QTest::newRow("GS-232A while turning")
        << full << true << Script{{0, "W190 050\r"}, {1000, "C2\r"}} << empty + "+0186+0050\r\n";

    // Five hours back from 00:01:01 crosses midnight, so the date changes as well. The Z is left
    // out while an offset is set, and the query for the clock follows the same rule.
    QTest::newRow("clock runs; time zone shown, Z only at offset 0")
        << full << false << Script{{0, "\\V-5\r"}, {61500, "\\C\r"}, {61500, "\\V0\r\\?CL\r"}}
        << echoed("\\V-5", "Timezone offset set to -5.00") + echoed("\\C", "2020-08-14 19:01:01") +
               echoed("\\V0", "Timezone offset set to 0.00") +
               echoed("\\?CL", "\\!OKCL2020-08-15 00:01:01Z");
    // 10.999 s have passed since the clock was set, and the clock shows the 10 full ones.
    QTest::newRow("set clock runs on")
        << full << false << Script{{1000, "\\O202401020304\r"}, {11999, "\\?CL\r"}}
        << echoed("\\O202401020304", "Clock set to 2024-01-02 03:04:00Z") +
               echoed("\\?CL", "\\!OKCL2024-01-02 03:04:10Z");
    // The digits are taken as UTC and only the display is shifted: 03:04 and 5.5 hours make 08:34.
    QTest::newRow("set clock shows the time-zone offset")
        << full << false << Script{{0, "\\V5.5\r\\O202401020304\r"}}
        << echoed("\\V5.5", "Timezone offset set to 5.50") +
               echoed("\\O202401020304", "Clock set to 2024-01-02 08:34:00");

    // A stock block of the idle antenna is 230 bytes: 240 ms on the line at 9600 bit/s.
    QTest::newRow("debug dump once up a period, then a period after each block went out")
        << stock << false
        << Script{{0, "\\D\r"}, {2999, "C\r"}, {3000, {}}, {6239, "C\r"}, {6240, {}}}
        << echoed("\\D", "") + "AZ=180\r\n" + stockDump(3) + "AZ=180\r\n" + stockDump(6);
    // The controller has been up for longer than the period, so the first block is due at once. It
    // goes out before the query that came in the same read is answered.
    QTest::newRow("debug dump at once when up for a while")
        << stock << false << Script{{10000, "\\D\r\\?PG\r"}}
        << echoed("\\D", "") + stockDump(10) + echoed("\\?PG", "\\!OKPG");
    // With a two-digit uptime the block has 231 bytes, 240.6 ms at 9600 bit/s. The next one is due
    // 5 s after that, at 15240.6, so at 15240 the C still comes first.
    QTest::newRow("debug dump period set with \\Dn")
        << stock << false << Script{{10000, "\\D5\r"}, {15240, "C\r"}, {15241, {}}}
        << echoed("\\D5", "") + stockDump(10) + "AZ=180\r\n" + stockDump(15);
    // The block due at 3000 is sent before the \D that arrives at the same millisecond switches
    // the dump off.
    QTest::newRow("debug dump toggled off")
        << stock << false << Script{{0, "\\D\r"}, {3000, "\\D\r"}, {100000, {}}}
        << echoed("\\D", "") + stockDump(3) + echoed("\\D", "");
    // Three blocks would have fallen due by 10000 ms. They are not made up for one by one: a
    // single block goes out, with the uptime of the call.
    QTest::newRow("debug dump, a late caller gets one block as of now")
        << stock << false << Script{{0, "\\D\r"}, {10000, {}}} << echoed("\\D", "") + stockDump(10);
    // The restart at 5 s splits the wait in two. The block from before it keeps its uptime of 3,
    // and the time after it gives one more.
    QTest::newRow("debug dump, a late caller gets the blocks on each side of a restart")
        << stock << false << Script{{0, "\\D\r\\?RB\r"}, {20000, {}}}
        << echoed("\\D", "") + echoed("\\?RB", "\\!??") + stockDump(3) + stockDump(20);
    // Only one block was due before 3500, so it goes out late but as it stood when it was due, and
    // in front of the C's answer.
    QTest::newRow("debug dump comes before a command's reply")
        << stock << false << Script{{0, "\\D\r"}, {3500, "C\r"}}
        << echoed("\\D", "") + stockDump(3) + "AZ=180\r\n";
    QTest::newRow("debug dump names GS-232A")
        << stock << true << Script{{0, "\\D\r"}, {3000, {}}}
        << echoed("\\D", "") + stockDump(3, IdleAz, "CONFIG_NOT_DIRTY", "GS-232A");
    // The locator is typed in lower case, echoed in upper case and printed in the dump with its
    // last two letters small. The dump works it out from the stored coordinates, so it also checks
    // that these lie inside the square.
    QTest::newRow("full debug dump: clock, place and the locator computed back, moon")
        << full << false << Script{{0, "\\Gjo59fb\r\\O202612151200\r"}, {3000, "\\D\r"}}
        << echoed("\\GJO59FB", "Coordinates set to: 59.0625 10.4583") +
               echoed("\\O202612151200", "Clock set to 2026-12-15 12:00:00Z") + echoed("\\D", "") +
               fullDump("2026-12-15 12:00:03Z", MoonOverJO59fb, IdleAz, IdleEl, "CONFIG_DIRTY",
                        "59.0625 10.4583 JO59fb");
    // The offset is 50 - 45.088062; after 2 s the counts are 28 (191.89) and 189 (33.11
    // + 4.91 = 38.02).
    QTest::newRow("full debug dump while turning to a target")
        << full << false << Script{{0, "\\B50\r"}, {1000, "W200 030\r"}, {3000, "\\D\r"}}
        << echoed("\\B50", "Elevation calibrated to 50.00") + empty + echoed("\\D", "") +
               fullDump("2020-08-15 00:00:03Z", MoonAtPowerOn,
                        "AZ:NORMAL_CW  Q:IN_PROGRESS_TO_TARGET  AZ:191  AZ_raw:191  Target:200  "
                        "Target_raw: 200  Secs_left:118  Analog:28  Range:1-1023  Start:180  "
                        "Rotation_Capability:450  Raw_Az_Range:180-630  AZ_Speed_Norm:253  "
                        "Current:253  Offset:0.00",
                        "EL:NORMAL_DOWN  Q:IN_PROGRESS_TO_TARGET  EL:38  Target:30  Secs_left:118  "
                        "EL_Analog:189  Range:1-1023  EL_Speed_Norm:253  Current:253  "
                        "Offset:4.91",
                        "CONFIG_DIRTY");
    // L has nowhere to go at the starting point and R takes over from it. X2 halves the speed, so
    // 2 s make 6 degrees: count 15, raw 186.16.
    QTest::newRow("debug dump while turning by hand at a lower speed")
        << stock << false << Script{{Up, "X2\rL\rR\r"}, {Up + 2000, "\\D\r"}}
        << "Speed X2\r\n" + empty + right + echoed("\\D", "") +
               stockDump(7, "AZ:NORMAL_CW  Q:-  AZ:186  AZ_raw:186  Analog:15  Range:1-1023  "
                            "Start:180  Rotation_Capability:450  Raw_Az_Range:180-630  "
                            "AZ_Speed_Norm:128  Current:128  Offset:0.00");
    // After 10 s the count is 137, and the keystroke makes it the low end, so this position now
    // reads 180. The keystroke gets a step of its own, and the dump waits 100 ms for a fresh
    // reading.
    QTest::newRow("O sets the CCW end where the antenna is")
        << stock << false
        << Script{{Up, "R\r"}, {Up + 10000, "S\rO\r"}, {Up + 10000, "x"}, {Up + 10100, "\\D\r"}}
        << right + empty + "Rotate to full CCW and send keystroke...\r\nWrote to memory\r\n" +
               echoed("\\D", "") +
               stockDump(15, "AZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:137  Range:137-1023  "
                             "Start:180  Rotation_Capability:450  Raw_Az_Range:180-630  "
                             "AZ_Speed_Norm:253  Current:253  Offset:0.00");
    // The calls at 15 s and 25 s would each find blocks due. While O waits nothing is sent, and
    // after the keystroke one block follows with the uptime of that moment.
    QTest::newRow("no debug dump while O waits for its keystroke")
        << stock << false << Script{{0, "\\D\r"}, {Up, "O\r"}, {Up + 10000, {}}, {Up + 20000, "x"}}
        << echoed("\\D", "") + stockDump(3) + "Rotate to full CCW and send keystroke...\r\n" +
               "Wrote to memory\r\n" + stockDump(25);

    // Each \\A raises the starting point by its offset's size: 180 + 90 + 170 (the
    // second reads 270 with the offset cleared).
    const QByteArray calibrated =
        "AZ:IDLE  Q:-  AZ:100  AZ_raw:100  Analog:1  Range:1-1023  Start:440  "
        "Rotation_Capability:450  Raw_Az_Range:440-890  AZ_Speed_Norm:253  Current:253  "
        "Offset:-170.00";
    // A dirty configuration is written at the first check once 30 s have passed since the
    // last write; power-on counts as one.
    QTest::newRow("CONFIG_DIRTY until saved by itself 30 s after power-on")
        << stock << false
        << Script{{0, "\\A90\r"}, {20000, "\\A100\r"}, {29999, "\\D\r\\D\r"}, {30000, "\\D\r"}}
        << echoed("\\A90", "Azimuth calibrated to 90.00") +
               echoed("\\A100", "Azimuth calibrated to 100.00") + echoed("\\D", "") +
               stockDump(29, calibrated, "CONFIG_DIRTY") + echoed("\\D", "") + echoed("\\D", "") +
               stockDump(30, calibrated);
    const QByteArray peek = "\\D\r\\D\r"; // a block at once, and the dump off again
    // What an engine answers to peek: the first \D's echo, the block, and the echo of the \D that
    // switches the dump off again. It holds only when the controller has been up for longer than
    // the period.
    const auto peeked = [](const QByteArray &block) {
        return echoed("\\D", "") + block + echoed("\\D", "");
    };
    // \\A123.4 at raw 180: offset -56.6, starting point 180 + 56.6 kept as 236, reading
    // 236 - 2 x 56.6.
    const QByteArray at123 = "AZ:IDLE  Q:-  AZ:122  AZ_raw:122  Analog:1  Range:1-1023  Start:236  "
                             "Rotation_Capability:450  Raw_Az_Range:236-686  AZ_Speed_Norm:253  "
                             "Current:253  Offset:-56.60";
    // The 30 s count from power-on and not from the change, so this change waits only 5 s. At
    // 29999 it is still unsaved.
    QTest::newRow("a change at 25 s is saved at 30 s, as measured")
        << stock << false
        << Script{{25000, "\\A123.4\r"}, {25100, peek}, {29999, peek}, {30000, peek}}
        << echoed("\\A123.4", "Azimuth calibrated to 123.40") +
               peeked(stockDump(25, at123, "CONFIG_DIRTY")) +
               peeked(stockDump(29, at123, "CONFIG_DIRTY")) + peeked(stockDump(30, at123));
    // The brake setting does not show in the dump: only the last line changes.
    QTest::newRow("the next change waits 30 s from that write; a later one is saved at once")
        << stock << false << Script{{0, "\\K1\r"}, {30000, {}},   {40000, "\\K0\r" + peek},
                                    {59999, peek}, {60000, peek}, {100000, "\\K1\r"},
                                    {100001, peek}}
        << echoed("\\K1", "Az brake disabled.") + echoed("\\K0", "Az brake enabled.") +
               peeked(stockDump(40, IdleAz, "CONFIG_DIRTY")) +
               peeked(stockDump(59, IdleAz, "CONFIG_DIRTY")) + peeked(stockDump(60)) +
               echoed("\\K1", "Az brake disabled.") + peeked(stockDump(100));
    // The restart asked for at 29999 takes place at 34999. The write at 30000 falls between the
    // two, so the calibration is kept although it was not saved when the query came.
    QTest::newRow("a restart starts from what was saved by itself")
        << stock << false << Script{{Up, "\\A100\r"}, {29999, "\\?RB\r"}, {34999, "C\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") + echoed("\\?RB", "\\!??") +
               "AZ=100\r\n";
    // \Q keeps the calibration, so the antenna reads 100 plus the 29.9 degrees it turned in five
    // seconds. Had the restart not stopped it, the last C would read about 6 degrees more.
    QTest::newRow("settings saved: restart keeps them, stops turning")
        << stock << false
        << Script{{0, "\\A100\r"},
                  {Up, "R\r\\Q\r"},
                  {Up + 4999, "C\r"},
                  {Up + 5000, "C\r"},
                  {Up + 6000, "C\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") + right +
               echoed("\\Q", "Settings saved in EEPROM, resetting unit in 5 seconds...") +
               "AZ=129\r\n" + "AZ=129\r\n" + "AZ=129\r\n"; // count 69 from 4.9 s on
    // Until the restart at 6000 the old calibration is still in use; the defaults take effect with
    // the restart and not with the reply.
    QTest::newRow("EEPROM initialized: restart with the defaults")
        << stock << false << Script{{0, "\\A100\r"}, {1000, "\\E\r"}, {5999, "C\r"}, {6000, "C\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\E", "Initialized eeprom, resetting unit in 5 seconds...") + "AZ=100\r\n" +
               "AZ=180\r\n";
    // The restart falls at 5000, the moment of the second step. The R in that step meets a new
    // start-up window and gets an empty line; the one five seconds later works.
    QTest::newRow("restart query: unsaved settings lost, start-up window again")
        << stock << false << Script{{0, "\\A100\r\\?RB\r"}, {Up, "C\rR\r"}, {2 * Up, "R\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") + echoed("\\?RB", "\\!??") +
               "AZ=180\r\n" + empty + right;
    // The restart at 5000 falls between the two blocks and moves neither. The second comes at 6240
    // with an uptime of 6, not 1.
    QTest::newRow("debug dump stays on through a restart, uptime counts on")
        << stock << false << Script{{0, "\\?RB\r"}, {3000, "\\D\r"}, {6239, "C\r"}, {6240, {}}}
        << echoed("\\?RB", "\\!??") + echoed("\\D", "") + stockDump(3) + "AZ=180\r\n" +
               stockDump(6);
    // A read may end anywhere inside a command. The engine has to keep the part it has, and its
    // echo must not be sent twice.
    QTest::newRow("command split over two reads")
        << full << false << Script{{0, "\\?C"}, {10, "V\r"}}
        << echoed("\\?CV", "\\!OKCV2023.10.06.2200");

    // The controller's state as the firmware keeps it.
    QTest::newRow("stock dump just after power-on, as measured")
        << stock << false << Script{{4000, "\\D\r"}} << echoed("\\D", "") + stockDump(4);
    QTest::newRow("full dump just after power-on: clock from 2020-08-15, default place")
        << full << false << Script{{4000, "\\D\r"}}
        << echoed("\\D", "") + fullDump("2020-08-15 00:00:04Z", MoonAtPowerOn);
    QTest::newRow("full status with the clock, as measured")
        << full << false << Script{{19000, "\\?FS\r"}}
        << echoed("\\?FS", "\\!OKFS180.000000,+045.088062,0,0,,0,2020-08-15 00:00:19Z;");
    // After \X0 the azimuth line is that of an idle antenna again, but the configuration stays
    // dirty: changing a setting back counts as a change. The second block waits until 100 ms later
    // so that the azimuth has been read again.
    QTest::newRow("\\A raises the starting point by the offset's size, \\X0 lowers it")
        << stock << false
        << Script{{Up, "\\A100\r\\I\r"}, {Up + 100, "\\D\r\\X0\r\\I\r\\D\r"}, {Up + 200, "\\D\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\I", "Azimuth starting point is 260") + echoed("\\D", "") +
               stockDump(5,
                         "AZ:IDLE  Q:-  AZ:100  AZ_raw:100  Analog:1  Range:1-1023  Start:260  "
                         "Rotation_Capability:450  Raw_Az_Range:260-710  AZ_Speed_Norm:253  "
                         "Current:253  Offset:-80.00",
                         "CONFIG_DIRTY") +
               echoed("\\X0", "Cleared calibration offsets") +
               echoed("\\I", "Azimuth starting point is 180") + echoed("\\D", "") +
               echoed("\\D", "") + stockDump(5, IdleAz, "CONFIG_DIRTY");
    // The offset is 200 - 180 = 20 and the starting point goes up to 200, which alone gives the
    // heading wanted. \X0 takes the 20 off again.
    QTest::newRow("\\A with a positive offset raises the starting point too")
        << stock << false << Script{{0, "\\A200\r\\I\r"}, {100, "C\r\\X0\r\\I\r"}, {200, "C\r"}}
        << echoed("\\A200", "Azimuth calibrated to 200.00") +
               echoed("\\I", "Azimuth starting point is 200") + "AZ=200\r\n" +
               echoed("\\X0", "Cleared calibration offsets") +
               echoed("\\I", "Azimuth starting point is 180") + "AZ=180\r\n";
    // Calibrated at count 46 (199.814087) to 9: offset -190.814087, starting point 370; a
    // query at once shows what \\A read, and back at count 1 it reads 370 - 2 x 190.814087.
    QTest::newRow("a negative raw azimuth after calibration, zero-padded")
        << stock << false
        << Script{{Up, "M200\r"}, {Up + 10000, "\\A9\r\\?AZ\rL\r"}, {Up + 100000, "\\?AZ\rC\r"}}
        << empty + echoed("\\A9", "Azimuth calibrated to 9.00") +
               echoed("\\?AZ", "\\!OKAZ199.814090") + empty +
               echoed("\\?AZ", "\\!OKAZ00-11.628174") + "AZ=348\r\n";
    // \\A reads the azimuth afresh with its offset cleared; \\X0 does not read it.
    QTest::newRow("a query within 100 ms of a calibration shows the previous reading")
        << stock << false
        << Script{{Up, "\\A123.4\r\\?AZ\r"},
                  {Up + 99, "\\?AZ\rC\r"},
                  {Up + 100, "\\?AZ\r\\X0\r\\?FS\r"},
                  {Up + 199, "C\r"},
                  {Up + 200, "\\?FS\rC\r"}}
        << echoed("\\A123.4", "Azimuth calibrated to 123.40") +
               echoed("\\?AZ", "\\!OKAZ180.000000") + echoed("\\?AZ", "\\!OKAZ180.000000") +
               "AZ=180\r\n" + echoed("\\?AZ", "\\!OKAZ122.800000") +
               echoed("\\X0", "Cleared calibration offsets") +
               echoed("\\?FS", "\\!OKFS122.800000,,0,,,,;") + "AZ=122\r\n" +
               echoed("\\?FS", "\\!OKFS179.000000,,0,,,,;") + "AZ=179\r\n";
    // No turn is needed for the new speed to show: the dump gives the value that the next turn
    // would use, 128 in place of 253.
    QTest::newRow("X2 sets the speed the idle dump shows")
        << stock << false << Script{{Up, "X2\r\\D\r"}}
        << "Speed X2\r\n" + echoed("\\D", "") +
               stockDump(5, "AZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:1  Range:1-1023  "
                            "Start:180  Rotation_Capability:450  Raw_Az_Range:180-630  "
                            "AZ_Speed_Norm:128  Current:128  Offset:0.00");
    // With the starting point at 0, count 1 reads 0. Setting the capability leaves this reading
    // alone, as it only scales the counts above the first.
    QTest::newRow("\\I and \\J set what the reading maps from")
        << stock << false << Script{{0, "\\I0\r"}, {100, "C\r\\?AZ\r\\J\r\\J360\r\\J\r"}}
        << echoed("\\I0", "Azimuth starting point set to 0") + "AZ=000\r\n" +
               echoed("\\?AZ", "\\!OKAZ000.000000") +
               echoed("\\J", "Azimuth rotation capability is 450") +
               echoed("\\J360", "Azimuth rotation capability set to 360") +
               echoed("\\J", "Azimuth rotation capability is 360");
    QTest::newRow("brake state kept")
        << stock << false << Script{{0, "\\K1\r\\K\r\\K0\r\\K\r"}}
        << echoed("\\K1", "Az brake disabled.") + echoed("\\K", "Az brake disabled.") +
               echoed("\\K0", "Az brake enabled.") + echoed("\\K", "Az brake enabled.");
    // Tracking is no stored setting: the dump says ACTIVE and still CONFIG_NOT_DIRTY. The antenna
    // stays idle; the moon is below the horizon here.
    QTest::newRow("moon tracking on shows in the dump")
        << full << false << Script{{0, "\\M1\r"}, {3000, "\\D\r"}}
        << echoed("\\M1", "Moon tracking activated.") + echoed("\\D", "") +
               fullDump("2020-08-15 00:00:03Z", MoonAtPowerOn, IdleAz, IdleEl, "CONFIG_NOT_DIRTY",
                        HomePlace, "ACTIVE");
    // Tracking was not on, yet \M0 stops the turn that W began: one second at 6 deg/s leaves the
    // antenna at 186.
    QTest::newRow("moon tracking off stops turning")
        << full << false << Script{{0, "W300 045\r"}, {1000, "\\M0\r"}, {5000, "C\r"}}
        << empty + echoed("\\M0", "Moon tracking deactivated.") + "AZ=186\r\n";
    // The offset of 120.05 - 180 = -59.95 puts the starting point at 239, its fraction cut, so the
    // reading is 239 - 2 x 59.95 = 119.1 and not 120. The reply rounds the elevation of 5.52 to 6,
    // while C2 cuts it to 005.
    QTest::newRow("calibration to the moon when it is up")
        << full << false << Script{{0, "\\GJO59FB\r\\O202612151200\r\\M\r\\XM\r"}, {100, "C2\r"}}
        << echoed("\\GJO59FB", "Coordinates set to: 59.0625 10.4583") +
               echoed("\\O202612151200", "Clock set to 2026-12-15 12:00:00Z") +
               echoed("\\M", "Moon: " + MoonOverJO59fb) +
               echoed("\\XM", "Heading calibrated.  Az: 119 El: 6") + "AZ=119EL=005\r\n";
    // \\X0 takes back \\A100 first; the elevation's new offset is 5.52 less the reading
    // with \\B50's offset still in, so it reads 4.91 below the moon.
    QTest::newRow("calibration to the moon after other calibrations")
        << full << false
        << Script{{0, "\\GJO59FB\r\\O202612151200\r\\A100\r\\B50\r\\XM\r"}, {100, "C2\r"}}
        << echoed("\\GJO59FB", "Coordinates set to: 59.0625 10.4583") +
               echoed("\\O202612151200", "Clock set to 2026-12-15 12:00:00Z") +
               echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\B50", "Elevation calibrated to 50.00") +
               echoed("\\XM", "Heading calibrated.  Az: 119 El: 1") + "AZ=119EL=000\r\n";
    // Pin 5 goes from pull-up input to plain input and its level from 1 to 0. Pin 7 shows that
    // \?DO leaves the level written before it as it was.
    QTest::newRow("pins read what was last written, a pull-up input 1")
        << stock << false
        << Script{{0, "\\?DP05\r\\?DR05\r\\?DH07\r\\?DR07\r\\?DL07\r\\?DR07\r"},
                  {0, "\\?DI05\r\\?DR05\r\\?DH07\r\\?DO07\r\\?DR07\r"}}
        << echoed("\\?DP05", "\\!OKDP") + echoed("\\?DR05", "\\!OKDR051") +
               echoed("\\?DH07", "\\!OKDH") + echoed("\\?DR07", "\\!OKDR071") +
               echoed("\\?DL07", "\\!OKDL") + echoed("\\?DR07", "\\!OKDR070") +
               echoed("\\?DI05", "\\!OKDI") + echoed("\\?DR05", "\\!OKDR050") +
               echoed("\\?DH07", "\\!OKDH") + echoed("\\?DO07", "\\!OKDO") +
               echoed("\\?DR07", "\\!OKDR071");
    // The restart takes place at 5000, and the level set before it is gone.
    QTest::newRow("pins are set up afresh by a restart")
        << stock << false << Script{{0, "\\?DH07\r\\?RB\r"}, {5000, "\\?DR07\r"}}
        << echoed("\\?DH07", "\\!OKDH") + echoed("\\?RB", "\\!??") +
               echoed("\\?DR07", "\\!OKDR070");
    // Raw 450 is (450 - 180) x 1022 / 450 + 1 = 614.2 counts; elevation 90 is 512.
    QTest::newRow("potentiometer counts follow the antenna, in the dump and on the pins")
        << full << false << Script{{Up, "W450 090\r"}, {Up + 100000, "\\?AR00\r\\?AR01\r"}}
        << empty + echoed("\\?AR00", "\\!OKAR000614") + echoed("\\?AR01", "\\!OKAR010512");
    // The readings step with the whole count: 13.63 counts a second in azimuth, 34.07 in
    // elevation; count 2 reads 180 + 450 / 1022, count 258 reads 257 x 180 / 1022. The
    // azimuth is read every 100 ms.
    QTest::newRow("readings step from count to count")
        << full << false
        << Script{{Up, "R\rU\r"},
                  {Up + 10, "\\?EL\r"},
                  {Up + 20, "\\?EL\r\\?AR01\r"},
                  {Up + 30, "\\?AZ\r"},
                  {Up + 100, "\\?AZ\r\\?AR00\rC2\r"}}
        << right + empty + echoed("\\?EL", "\\!OKFS+045.088062") +
               echoed("\\?EL", "\\!OKFS+045.264187") + echoed("\\?AR01", "\\!OKAR010258") +
               echoed("\\?AZ", "\\!OKAZ180.000000") + echoed("\\?AZ", "\\!OKAZ180.440310") +
               echoed("\\?AR00", "\\!OKAR000002") + "AZ=180EL=045\r\n";
    // Count 614 reads 449.91. The dump cuts it to 449 for the raw azimuth and to 89 for the
    // heading, so neither shows the 450 that was asked for.
    QTest::newRow("potentiometer count in the dump")
        << stock << false << Script{{Up, "M450\r"}, {Up + 100000, "\\D\r"}}
        << empty + echoed("\\D", "") +
               stockDump(105, "AZ:IDLE  Q:-  AZ:89  AZ_raw:449  Analog:614  Range:1-1023  "
                              "Start:180  Rotation_Capability:450  Raw_Az_Range:180-630  "
                              "AZ_Speed_Norm:253  Current:253  Offset:0.00");
}

// Calibration sequences measured on the firmware, each on a fresh controller with the
// azimuth pot at count 1, a command a second.
void TestSimEngine::calibration_data()
{
    // The exchanges of a row share one engine, so their order matters: each one works on the
    // offset and the starting point that those before it left.
    QTest::addColumn<Exchanges>("exchanges");

    // Builds the reply to \?AZ. The reading is given as printed: three digits before the point, or
    // two zeros in front of the minus sign when it is negative.
    const auto az = [](const QByteArray &reading) { return "\\!OKAZ" + reading; };
    const auto start = [](const QByteArray &s) { return "Azimuth starting point is " + s; };
    const auto startSet = [](const QByteArray &s) { return "Azimuth starting point set to " + s; };
    const Exchange a123{"\\A123.4", "Azimuth calibrated to 123.40"};
    const Exchange a45{"\\A45", "Azimuth calibrated to 45.00"};
    const Exchange i180{"\\I180", startSet("180")};
    const Exchange x0{"\\X0", "Cleared calibration offsets"};

    // 236 is 236.6 with its fraction cut, and that 0.6 is what the reading falls short of the
    // 123.4 asked for.
    QTest::newRow("\\A leaves the heading less the offset's fraction")
        << Exchanges{a123, {"\\?AZ", az("122.800000")}, {"\\I", start("236")}};
    // \X0 takes the whole 56.6 off the cut 236, and 179.4 is cut again. Setting and clearing an
    // offset with a fraction thus leaves the starting point one degree lower.
    QTest::newRow("\\X0 takes the cut starting point back")
        << Exchanges{a123, x0, {"\\?AZ", az("179.000000")}, {"\\I", start("179")}};
    // The starting point is 180 + 20.5, cut to 200, and that is also the reading. Clearing gives
    // 200 - 20.5 = 179.5, cut to 179.
    QTest::newRow("a positive offset works through the starting point alone")
        << Exchanges{{"\\A200.5", "Azimuth calibrated to 200.50"},
                     {"\\?AZ", az("200.000000")},
                     x0,
                     {"\\?AZ", az("179.000000")}};
    // The second \A reads 236 with the first offset cleared, so its own is 45 - 236 = -191, and
    // the starting point becomes 236 + 191 = 427. \X0 takes off 191 and ends at 236, not at 180.
    QTest::newRow("a second \\A stacks, \\X0 takes back the last only")
        << Exchanges{a123,
                     a45,
                     {"\\?AZ", az("045.000000")},
                     {"\\I", start("427")},
                     x0,
                     {"\\?AZ", az("236.000000")},
                     {"\\I", start("236")}};
    // The offset is -191 and counts twice: 180 - 382 = -202. C adds 360 and shows 158.
    QTest::newRow("\\I keeps the offset: below zero, C adds a turn")
        << Exchanges{a123, a45, i180, {"\\?AZ", az("00-202.000000")}, {"C", "AZ=158"}};
    // 180 - 191 = -11. The starting point is stored as a negative number, and C brings it into the
    // circle as 349.
    QTest::newRow("\\X0 after \\I: a negative starting point") << Exchanges{
        a123, a45, i180, x0, {"\\?AZ", az("00-11.000000")}, {"\\I", start("-11")}, {"C", "AZ=349"}};
    // The offset of 180 puts the starting point at 360. The raw query shows 360 as it is, while C
    // folds it to 000.
    QTest::newRow("\\A360 accepted") << Exchanges{{"\\A360", "Azimuth calibrated to 360.00"},
                                                  {"\\?AZ", az("360.000000")},
                                                  {"\\I", start("360")},
                                                  {"C", "AZ=000"}};
    // \A5 leaves an offset of -175, which counts twice: 5 - 350 = -345, then 0 - 350 = -350.
    QTest::newRow("the reading follows \\I below zero")
        << Exchanges{{"\\A5", "Azimuth calibrated to 5.00"},
                     {"\\I5", startSet("5")},
                     {"\\?AZ", az("00-345.000000")},
                     {"\\I0", startSet("0")},
                     {"\\?AZ", az("00-350.000000")}};
    // The offset is -9.1 and the starting point 189, so the reading is 189 - 18.2 = 170.8. In
    // single precision that lies just below, and eight digits show it as 170.79999.
    QTest::newRow("single precision, 8 digits printed: 170.9")
        << Exchanges{{"\\A170.9", "Azimuth calibrated to 170.90"}, {"\\?AZ", az("170.799990")}};
    // Here the error goes the other way: 229 - 2 x 49.7 = 129.6 prints as 129.60001. An engine
    // working in double precision would fail on this row and on the one before.
    QTest::newRow("single precision, 8 digits printed: 130.3")
        << Exchanges{{"\\A130.3", "Azimuth calibrated to 130.30"}, {"\\?AZ", az("129.600010")}};
    QTest::newRow("single precision, 8 digits printed: 110.1")
        << Exchanges{{"\\A110.1", "Azimuth calibrated to 110.10"}, {"\\?AZ", az("109.200000")}};
    // 400 is neither refused nor folded into the circle, and 12.7 is cut, not rounded.
    QTest::newRow("\\I takes any number's whole part") << Exchanges{{"\\I400", startSet("400")},
                                                                    {"\\?AZ", az("400.000000")},
                                                                    {"\\I12.7", startSet("12")},
                                                                    {"\\?AZ", az("012.000000")}};
    // Z, from the 315 that \\A45 left, sets 180, and \\I reports it.
    QTest::newRow("Z keeps the offset") << Exchanges{a45,
                                                     {"Z", "S Center"},
                                                     {"\\?AZ", az("00-90.000000")},
                                                     {"\\I", start("180")},
                                                     {"Z", "N Center"},
                                                     {"\\?AZ", az("00-270.000000")}};
    // Pieces of the dump's azimuth line, in order.
    QTest::newRow("the debug dump") << Exchanges{
        a123, a45, i180, {"\\D", "AZ:158  AZ_raw:-202 ... Start:180 ... Offset:-191.00"}};
}

void TestSimEngine::calibration()
{
    QFETCH(Exchanges, exchanges);
    // The expected replies hold for both builds, since the sequences use azimuth commands only.
    // Each build gets an engine of its own.
    for (const Build build : {Build::Stock, Build::Full}) {
        SimEngine engine(SimOptions{build});
        // The first command is sent at 6 s, when the start-up window is over and Z works. The
        // second between commands is ten times the interval at which the azimuth is read, so a
        // query sees what the command before it did.
        qint64 at = Up;
        for (const Exchange &exchange : exchanges) {
            at += 1000;
            const QByteArray got = engine.receive(exchange.sent + '\r', Millis(at));
            // A whole dump block differs between the builds, so the row for it names only the
            // pieces they have in common.
            if (exchange.answer.contains(" ... ")) {
                qsizetype from = 0;
                for (const QString &piece : QString::fromLatin1(exchange.answer).split(" ... ")) {
                    // Each search starts where the last piece was found, so the pieces must come
                    // in order. A missing one gives -1, which has to be caught at once: as the
                    // start of the next search it would count from the end.
                    from = got.indexOf(piece.toLatin1(), from);
                    QVERIFY2(from >= 0, got.constData());
                }
                continue;
            }
            // A GS-232 command such as C or Z is not echoed, so only its reply line is expected.
            const QByteArray wanted = exchange.sent.startsWith('\\')
                                          ? echoed(exchange.sent, exchange.answer)
                                          : exchange.answer + "\r\n";
            // A failure leaves the whole function. The later exchanges would depend on the state
            // that went wrong.
            QCOMPARE(got, wanted);
        }
    }
}

// A board whose adapter resets it when the port opens: deaf while it boots, then as
// after power-on (uptime, clock, debug dump off, settings as saved, start-up window).
void TestSimEngine::boardReset_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("powerOnBlock");

    // Uptime 4 because boardReset() asks for the dump four seconds after the end of the boot.
    QTest::newRow("stock") << Build::Stock << stockDump(4);
    // The clock has to show the same four seconds, counted from its date at power-on and not from
    // the time it had reached before the reset.
    QTest::newRow("full") << Build::Full << fullDump("2020-08-15 00:00:04Z", MoonAtPowerOn);
}

void TestSimEngine::boardReset()
{
    QFETCH(Build, build);
    QFETCH(QByteArray, powerOnBlock);
    SimOptions options;
    options.build = build;
    SimEngine engine(options);
    // Leaves two things for the reset to clear: a calibration that is not yet saved and a running
    // debug dump.
    QVERIFY(engine.receive("\\A100\r\\D\r", Millis(Up)).contains("debug: "));

    // At 20 s the calibration is still unsaved, because the first write by itself is due at 30 s.
    engine.resetBoard(Millis(20000));
    // With the dump off and the board still booting, the engine has nothing to do by itself. A
    // dump left on by mistake would show here as a deadline.
    QCOMPARE(engine.nextDeadline(), std::nullopt);
    // While the board boots, bytes are lost for good: they are not echoed now, and they do not
    // turn up in front of the answer to the next command.
    QCOMPARE(engine.receive("\\?CV\r", Millis(21499)), QByteArray());
    const Millis booted(20000 + SimEngine::BootTime.count());
    // One block checks most of the reset: uptime or clock at four seconds, the offset gone,
    // CONFIG_NOT_DIRTY, and one \D enough to switch the dump on, which shows that it was off.
    compareReplies(engine.receive("\\D\r", booted + Millis(4000)),
                   echoed("\\D", "") + powerOnBlock);
    // The start-up window is counted from the end of the boot. P45 is swallowed a millisecond
    // before the five seconds are over and obeyed when they are.
    QCOMPARE(engine.receive("P45\r", booted + Millis(4999)), QByteArray("\r\n"));
    QCOMPARE(engine.receive("P45\r", booted + Millis(5000)), QByteArray("Mode 450 degree\r\n"));

    // The reset's power-on counts as a write: a change is not saved within 30 s of it...
    QVERIFY(engine.receive("\\A100\r", booted + Millis(6000)).endsWith("to 100.00\r\n"));
    // One millisecond before the write would be due, so the calibration is lost and the C below
    // reads 180.
    engine.resetBoard(booted + Millis(29999));
    const Millis rebooted = booted + Millis(29999) + SimEngine::BootTime;
    // The command arrives exactly when the boot ends and is answered: the deaf time does not
    // include its last moment.
    QCOMPARE(engine.receive("C\r", rebooted), QByteArray("AZ=180\r\n"));
    // ...and what is saved by itself after that is what the next one starts from.
    QVERIFY(engine.receive("\\A100\r", rebooted + Millis(6000)).endsWith("to 100.00\r\n"));
    // At exactly 30 s the write and the reset fall together, and the write comes first. That
    // millisecond is the whole difference from the case above.
    engine.resetBoard(rebooted + Millis(30000));
    QCOMPARE(engine.receive("C\r", rebooted + Millis(30000) + SimEngine::BootTime),
             QByteArray("AZ=100\r\n"));
}

void TestSimEngine::overTime()
{
    QFETCH(Build, build);
    QFETCH(bool, gs232a);
    QFETCH(Script, script);
    QFETCH(QByteArray, expected);
    // Rows with a full dump contain the moon and need the tolerance; the others are compared
    // exactly by the same call.
    compareReplies(run(script, build, gs232a), expected);
}

// Where the moon stands, against a precise ephemeris (topocentric, no refraction) and
// against the firmware.
void TestSimEngine::moon_data()
{
    // The tolerance is a column because the rows come from two sources of different accuracy. The
    // place is in degrees, north and east positive.
    QTest::addColumn<QString>("utc");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<double>("elevation");
    QTest::addColumn<double>("tolerance");

    QTest::newRow("JO59fb, low in the south-east")
        << QStringLiteral("2026-12-15T12:00:00Z") << 59.0625 << 10.4583 << 120.011 << 5.514 << 0.05;
    // The rows also cover a moon below the horizon, where the position still has to be right: the
    // dump prints it there too, and \XM decides by its sign.
    QTest::newRow("FN20, below the horizon") << QStringLiteral("2023-10-06T22:00:00Z") << 40.889958
                                             << -75.585972 << 341.543 << -20.056 << 0.05;
    QTest::newRow("southern hemisphere, west") << QStringLiteral("2024-01-01T00:00:00Z") << -33.8688
                                               << 151.2093 << 279.330 << -9.720 << 0.05;
    QTest::newRow("on the equator at J2000")
        << QStringLiteral("2000-01-01T12:00:00Z") << 0.0 << 0.0 << 257.206 << 30.570 << 0.05;
    QTest::newRow("Greenwich, south") << QStringLiteral("2030-06-21T03:30:00Z") << 51.4779
                                      << -0.0015 << 157.318 << 32.917 << 0.05;
    // The firmware's own numbers, as its debug dump rounds them.
    QTest::newRow("the firmware over JO59fb")
        << QStringLiteral("2026-12-15T12:00:03Z") << 59.0625 << 10.4583 << 120.05 << 5.52 << 0.01;
    // The firmware's own figures are further off here than over JO59fb. MoonTolerance, used for
    // the replies, is as wide as this row needs.
    QTest::newRow("the firmware just after power-on")
        << QStringLiteral("2020-08-15T00:00:04Z") << 40.889958 << -75.585972 << 338.17 << -23.16
        << 0.1;
}

void TestSimEngine::moon()
{
    QFETCH(QString, utc);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, azimuth);
    QFETCH(double, elevation);
    QFETCH(double, tolerance);
    // The Z in the text makes Qt read it as UTC, so the result does not depend on the time zone of
    // the machine running the test.
    const qint64 ms = QDateTime::fromString(utc, Qt::ISODate).toMSecsSinceEpoch();
    const pivotrix::sim::Horizontal moon = pivotrix::sim::moonPosition(ms, {latitude, longitude});
    // A plain difference again, without a wrap at north: a row whose moon stands close to azimuth
    // 0 would need one.
    QVERIFY2(std::abs(moon.azimuth - azimuth) < tolerance,
             qPrintable(QString::number(moon.azimuth)));
    QVERIFY2(std::abs(moon.elevation - elevation) < tolerance,
             qPrintable(QString::number(moon.elevation)));
}

// Neither a window nor a display is needed. The engine is told the time in each call, so hours of
// controller time pass without waiting.
QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
