// The simulated controller's protocol engine, fed bytes at given times.

#include "sim/simengine.h"

#include <QTest>

using pivotrix::sim::Millis;
using pivotrix::sim::SimEngine;
using pivotrix::sim::SimOptions;

namespace {

// Bytes received at a time; no bytes means time passes with nothing received.
struct Step
{
    qint64 atMs = 0;
    QByteArray bytes;
};
using Script = QList<Step>;

// What a backslash command sends back: its echo up to the CR, CR LF, the reply line.
QByteArray echoed(const QByteArray &command, const QByteArray &reply)
{
    return command + "\r\r\n" + reply + "\r\n";
}

const QByteArray IdleAz = "AZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:512  Range:0-1023  "
                          "Start:180.00  Rotation_Capability:450  Offset:0.00";
const QByteArray IdleEl = "EL:IDLE  Q:-  EL:45  EL_raw:45  Offset:0.00";

QByteArray dump(int uptime, const QByteArray &az = IdleAz, const QByteArray &el = IdleEl,
                const QByteArray &config = "CONFIG_NOT_DIRTY", const QByteArray &format = "GS-232B")
{
    return "debug: \t2023.10.06.2200\t\tUptime:" + QByteArray::number(uptime) + "\t\t" + format +
           "\r\n\t" + az + "\r\n\t" + el + "\r\n\t" + config + "\r\n\r\n\r\n\r\n";
}

QByteArray run(const Script &script, bool gs232a = false)
{
    SimOptions options;
    options.gs232a = gs232a;
    SimEngine engine(options);
    QByteArray out;
    for (const Step &step : script) {
        out += step.bytes.isEmpty() ? engine.advance(Millis(step.atMs))
                                    : engine.receive(step.bytes, Millis(step.atMs));
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestSimEngine : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void gs232_data();
    void gs232();
    void help();
    void backslash_data();
    void backslash();
    void overTime_data();
    void overTime();
};

// Echo, line ends, upper-casing and bounded lines, all at time zero.
void TestSimEngine::framing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray cv = echoed("\\?CV", "\\!OKCV2023.10.06.2200");
    QTest::newRow("backslash command echoed with its CR") << QByteArray("\\?CV\r") << cv;
    QTest::newRow("LF after the CR does nothing") << QByteArray("\\?CV\r\n") << cv;
    QTest::newRow("letters upper-cased, in the echo too") << QByteArray("\\?cv\r") << cv;
    QTest::newRow("LF inside a line is dropped")
        << QByteArray("C\n2\r") << QByteArray("AZ=180EL=045\r\n");
    QTest::newRow("GS-232 not echoed, lower case accepted")
        << QByteArray("c2\rb\r") << QByteArray("AZ=180EL=045\r\nEL=045\r\n");
    QTest::newRow("no reply text still sends an empty line")
        << QByteArray("S\r\\D\r") << QByteArray("\r\n" + echoed("\\D", ""));
    QTest::newRow("bare CR and LF say nothing") << QByteArray("\r\n\r\r") << QByteArray();
    QTest::newRow("no CR, nothing runs") << QByteArray("\\?CV") << QByteArray("\\?CV");
    QTest::newRow("echo starts at the backslash")
        << QByteArray("Z\\?CV\r") << echoed("\\?CV", "?>");
    QTest::newRow("garbage bytes") << QByteArray("\x00\xff\x01\r", 4) << QByteArray("?>\r\n");

    const QByteArray flood(100000, 'C');
    QTest::newRow("over-long GS-232 line discarded, next line runs")
        << QByteArray(flood + "\rC\r") << QByteArray("?>\r\nAZ=180\r\n");
    QTest::newRow("over-long backslash line discarded")
        << QByteArray("\\" + flood + "\r") << echoed("\\" + flood, "Error.");
    QTest::newRow("over-long query discarded")
        << QByteArray("\\?AZ" + flood + "\r") << echoed("\\?AZ" + flood, "\\!??");
    // A query ignores what follows its letters, so padding shows where the limit is.
    const QByteArray atLimit = "\\?CV" + QByteArray(SimEngine::MaxLineBytes - 4, ' ');
    QTest::newRow("line at the limit runs")
        << QByteArray(atLimit + "\r") << echoed(atLimit, "\\!OKCV2023.10.06.2200");
    QTest::newRow("one byte more is discarded")
        << QByteArray(atLimit + " \r") << echoed(atLimit + ' ', "\\!??");
}

void TestSimEngine::framing()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(run({{0, input}}), expected);
}

void TestSimEngine::gs232_data()
{
    QTest::addColumn<bool>("gs232a");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("GS-232B positions")
        << false << QByteArray("C\rB\rC2\r") << QByteArray("AZ=180\r\nEL=045\r\nAZ=180EL=045\r\n");
    QTest::newRow("GS-232A positions")
        << true << QByteArray("C\rB\rC2\r") << QByteArray("+0180\r\n+0045\r\n+0180+0045\r\n");
    QTest::newRow("commands without reply")
        << false << QByteArray("M200\rW200 030\rS\rA\rE\rL\rR\rU\rD\rX1\rX4\rP36\rP45\r")
        << QByteArray("\r\n").repeated(13);
    QTest::newRow("malformed arguments")
        << false << QByteArray("M\rM451\rMX\rW200\rW200 181\rW200  30\rX0\rX5\rP40\r")
        << QByteArray("?>\r\n").repeated(9);
    QTest::newRow("unknown commands")
        << false << QByteArray("Z\rC3\rSS\r?\r") << QByteArray("?>\r\n").repeated(4);
}

void TestSimEngine::gs232()
{
    QFETCH(bool, gs232a);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(run({{0, input}}, gs232a), expected);
}

void TestSimEngine::help()
{
    const QByteArray text = run({{0, "H\r"}});
    QVERIFY2(text.count("\r\n") >= 5, text.constData());
    QVERIFY(text.endsWith("\r\n"));
    QCOMPARE(text.count('\r'), text.count("\r\n")); // every line ends in CR LF
    QCOMPARE(text.count('\n'), text.count("\r\n"));
}

// One backslash command at time zero: its reply line, after the echo.
void TestSimEngine::backslash_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("version") << QByteArray("\\?CV") << QByteArray("\\!OKCV2023.10.06.2200");
    QTest::newRow("azimuth") << QByteArray("\\?AZ") << QByteArray("\\!OKAZ180.000000");
    QTest::newRow("elevation") << QByteArray("\\?EL") << QByteArray("\\!OKEL+045.000000");
    QTest::newRow("clock query") << QByteArray("\\?CL")
                                 << QByteArray("\\!OKCL2023-10-06 22:00:00Z");
    QTest::newRow("ping") << QByteArray("\\?PG") << QByteArray("\\!OKPG");
    QTest::newRow("stop all") << QByteArray("\\?SS") << QByteArray("\\!OKSS");
    QTest::newRow("stop azimuth") << QByteArray("\\?SA") << QByteArray("\\!OKSA");
    QTest::newRow("stop elevation") << QByteArray("\\?SE") << QByteArray("\\!OKSE");
    QTest::newRow("go to azimuth") << QByteArray("\\?GA200.5") << QByteArray("\\!OKGA");
    QTest::newRow("go to azimuth, overlap") << QByteArray("\\?GA450") << QByteArray("\\!OKGA");
    QTest::newRow("go to azimuth, too far") << QByteArray("\\?GA450.1") << QByteArray("\\!??GA");
    QTest::newRow("go to azimuth, no number") << QByteArray("\\?GA") << QByteArray("\\!??GA");
    QTest::newRow("go to elevation") << QByteArray("\\?GE90") << QByteArray("\\!OKGE");
    QTest::newRow("go to elevation, too high") << QByteArray("\\?GE181") << QByteArray("\\!??GE");
    QTest::newRow("unknown query") << QByteArray("\\?XY") << QByteArray("\\!??");
    QTest::newRow("query without letters") << QByteArray("\\?") << QByteArray("\\!??");

    QTest::newRow("calibrate azimuth")
        << QByteArray("\\A123.4") << QByteArray("Azimuth calibrated to 123.40");
    QTest::newRow("calibrate azimuth, longest")
        << QByteArray("\\A0359.1234") << QByteArray("Azimuth calibrated to 359.12");
    QTest::newRow("calibrate azimuth, past 360") << QByteArray("\\A360.5") << QByteArray("Error.");
    QTest::newRow("calibrate azimuth, 5 digits") << QByteArray("\\A00001") << QByteArray("Error.");
    QTest::newRow("calibrate azimuth, no number") << QByteArray("\\A") << QByteArray("Error.");
    QTest::newRow("calibrate elevation")
        << QByteArray("\\B45") << QByteArray("Elevation calibrated to 45.00");
    QTest::newRow("calibrate elevation, too high") << QByteArray("\\B181") << QByteArray("Error.");

    QTest::newRow("clock") << QByteArray("\\C") << QByteArray("2023-10-06 22:00:00Z");
    QTest::newRow("set clock") << QByteArray("\\O202402291359")
                               << QByteArray("Clock set to 2024-02-29 13:59:00Z");
    QTest::newRow("set clock with seconds")
        << QByteArray("\\O20231231235930") << QByteArray("Clock set to 2023-12-31 23:59:30Z");
    const QByteArray clockUsage = "Error. Usage: \\OYYYYMMDDHHmm[ss]";
    QTest::newRow("set clock, no such day") << QByteArray("\\O202302291200") << clockUsage;
    QTest::newRow("set clock, hour 24") << QByteArray("\\O202310062400") << clockUsage;
    QTest::newRow("set clock, too short") << QByteArray("\\O2023100622") << clockUsage;
    QTest::newRow("set clock, 13 digits") << QByteArray("\\O2023100622001") << clockUsage;
    QTest::newRow("set clock, not digits") << QByteArray("\\O2023-10-0622") << clockUsage;

    QTest::newRow("time zone") << QByteArray("\\V-5") << QByteArray("Timezone offset set to -5.00");
    QTest::newRow("time zone, fraction")
        << QByteArray("\\V5.75") << QByteArray("Timezone offset set to 5.75");
    QTest::newRow("time zone, out of range") << QByteArray("\\V15") << QByteArray("Error.");
    QTest::newRow("time zone, not a number") << QByteArray("\\V-") << QByteArray("Error.");

    QTest::newRow("locator") << QByteArray("\\GFN20XR")
                             << QByteArray("Coordinates set to: 40.7292 -74.0417");
    QTest::newRow("locator, south-west corner")
        << QByteArray("\\GAA00AA") << QByteArray("Coordinates set to: -89.9792 -179.9583");
    QTest::newRow("locator, north-east corner")
        << QByteArray("\\GRR99XX") << QByteArray("Coordinates set to: 89.9792 179.9583");
    const QByteArray locatorUsage = "Error.  Usage \\Gxxxxxx";
    QTest::newRow("locator, four characters") << QByteArray("\\GFN20") << locatorUsage;
    QTest::newRow("locator, field past R") << QByteArray("\\GSN20XR") << locatorUsage;
    QTest::newRow("locator, subsquare past X") << QByteArray("\\GFN20XY") << locatorUsage;

    QTest::newRow("debug") << QByteArray("\\D") << QByteArray();
    QTest::newRow("long path") << QByteArray("\\L") << QByteArray();
    QTest::newRow("initialize EEPROM")
        << QByteArray("\\E") << QByteArray("Initialized eeprom, resetting unit in 5 seconds...");
    QTest::newRow("save") << QByteArray("\\Q")
                          << QByteArray("Settings saved in EEPROM, resetting unit in 5 seconds...");
    QTest::newRow("command not offered") << QByteArray("\\K") << QByteArray();
    QTest::newRow("lone backslash") << QByteArray("\\") << QByteArray();
}

void TestSimEngine::backslash()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QCOMPARE(run({{0, command + '\r'}}), echoed(command, reply));
}

// State that changes over time: turning, the clock, the debug dump, restarts.
void TestSimEngine::overTime_data()
{
    QTest::addColumn<bool>("gs232a");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray empty = "\r\n";

    QTest::newRow("W turns both axes at 6 deg/s and stops at the target")
        << false << Script{{0, "W200 030\r"}, {2000, "C2\r"}, {10000, "C2\r"}}
        << empty + "AZ=192EL=033\r\n" + "AZ=200EL=030\r\n";
    QTest::newRow("M turns the azimuth only, to lower values too")
        << false << Script{{0, "M170\r"}, {1000, "C2\r"}, {10000, "C2\r"}}
        << empty + "AZ=174EL=045\r\n" + "AZ=170EL=045\r\n";
    QTest::newRow("go-to queries take fractions")
        << false << Script{{0, "\\?GA190.5\r\\?GE44.25\r"}, {10000, "\\?AZ\r\\?EL\r"}}
        << echoed("\\?GA190.5", "\\!OKGA") + echoed("\\?GE44.25", "\\!OKGE") +
               echoed("\\?AZ", "\\!OKAZ190.500000") + echoed("\\?EL", "\\!OKEL+044.250000");
    QTest::newRow("R and U until S")
        << false << Script{{0, "R\rU\r"}, {1500, "S\r"}, {5000, "C2\r"}}
        << empty + empty + empty + "AZ=189EL=054\r\n";
    QTest::newRow("A and E stop one axis each")
        << false << Script{{0, "L\rD\r"}, {1000, "A\r"}, {2000, "E\r"}, {5000, "C2\r"}}
        << empty + empty + empty + empty + "AZ=174EL=033\r\n";
    QTest::newRow("stop queries")
        << false << Script{{0, "W190 055\r"}, {1000, "\\?SA\r"}, {1500, "\\?SE\r"}, {5000, "C2\r"}}
        << empty + echoed("\\?SA", "\\!OKSA") + echoed("\\?SE", "\\!OKSE") + "AZ=186EL=054\r\n";
    QTest::newRow("R stops at the 450 degree end stop, U at 180")
        << false << Script{{0, "R\rU\r"}, {100000, "C2\r"}} << empty + empty + "AZ=090EL=180\r\n";
    QTest::newRow("L and D stop at zero")
        << false << Script{{0, "L\rD\r"}, {100000, "C2\r"}} << empty + empty + "AZ=000EL=000\r\n";
    QTest::newRow("P36 moves the end stop to 360")
        << false << Script{{0, "P36\rR\r"}, {100000, "\\?AZ\r"}, {100000, "M400\r"}}
        << empty + empty + echoed("\\?AZ", "\\!OKAZ000.000000") + "?>\r\n";
    QTest::newRow("X1 turns at a quarter of the speed")
        << false << Script{{0, "X1\rM190\r"}, {2000, "C\r"}} << empty + empty + "AZ=183\r\n";
    QTest::newRow("long path turns 180 degrees")
        << false << Script{{0, "M010\r"}, {100000, "\\L\r"}, {200000, "C\r"}}
        << empty + echoed("\\L", "") + "AZ=190\r\n";
    QTest::newRow("calibration shifts readings and targets")
        << false << Script{{0, "\\A100\r\\B50\r"}, {0, "C2\r"}, {0, "M110\r"}, {10000, "C2\r"}}
        << echoed("\\A100", "Azimuth calibrated to 100.00") +
               echoed("\\B50", "Elevation calibrated to 50.00") + "AZ=100EL=050\r\n" + empty +
               "AZ=110EL=050\r\n";
    QTest::newRow("GS-232A while turning")
        << true << Script{{0, "W190 050\r"}, {1000, "C2\r"}} << empty + "+0186+0050\r\n";

    QTest::newRow("clock runs; time zone shown, Z only at offset 0")
        << false << Script{{0, "\\V-5\r"}, {61500, "\\C\r"}, {61500, "\\V0\r\\?CL\r"}}
        << echoed("\\V-5", "Timezone offset set to -5.00") + echoed("\\C", "2023-10-06 17:01:01") +
               echoed("\\V0", "Timezone offset set to 0.00") +
               echoed("\\?CL", "\\!OKCL2023-10-06 22:01:01Z");
    QTest::newRow("set clock runs on")
        << false << Script{{1000, "\\O202401020304\r"}, {11999, "\\?CL\r"}}
        << echoed("\\O202401020304", "Clock set to 2024-01-02 03:04:00Z") +
               echoed("\\?CL", "\\!OKCL2024-01-02 03:04:10Z");
    QTest::newRow("set clock shows the time-zone offset")
        << false << Script{{0, "\\V5.5\r\\O202401020304\r"}}
        << echoed("\\V5.5", "Timezone offset set to 5.50") +
               echoed("\\O202401020304", "Clock set to 2024-01-02 08:34:00");

    QTest::newRow("debug dump every period")
        << false << Script{{0, "\\D\r"}, {2999, {}}, {3000, {}}, {5999, {}}, {6000, {}}}
        << echoed("\\D", "") + dump(3) + dump(6);
    QTest::newRow("debug dump toggled off")
        << false << Script{{0, "\\D\r"}, {3000, "\\D\r"}, {100000, {}}}
        << echoed("\\D", "") + dump(3) + echoed("\\D", "");
    QTest::newRow("debug dump, a late caller gets only the latest")
        << false << Script{{0, "\\D\r"}, {10000, {}}} << echoed("\\D", "") + dump(9);
    QTest::newRow("debug dump comes before a command's reply")
        << false << Script{{0, "\\D\r"}, {3500, "C\r"}}
        << echoed("\\D", "") + dump(3) + "AZ=180\r\n";
    QTest::newRow("debug dump while turning, settings changed")
        << false << Script{{0, "\\D\r\\B50\rR\rW200 030\r"}, {3000, {}}}
        << echoed("\\D", "") + echoed("\\B50", "Elevation calibrated to 50.00") + empty + empty +
               dump(3,
                    "AZ:CW  Q:200  AZ:198  AZ_raw:198  Analog:563  Range:0-1023  "
                    "Start:180.00  Rotation_Capability:450  Offset:0.00",
                    "EL:DOWN  Q:30  EL:32  EL_raw:27  Offset:5.00", "CONFIG_DIRTY");
    QTest::newRow("debug dump names GS-232A")
        << true << Script{{0, "\\D\r"}, {3000, {}}}
        << echoed("\\D", "") + dump(3, IdleAz, IdleEl, "CONFIG_NOT_DIRTY", "GS-232A");

    QTest::newRow("EEPROM initialized: restart with defaults, debug off, uptime anew")
        << false
        << Script{{0, "\\B50\r\\D\r"}, {1000, "\\E\r"}, {6000, {}}, {7000, "B\r\\D\r"}, {10000, {}}}
        << echoed("\\B50", "Elevation calibrated to 50.00") + echoed("\\D", "") +
               echoed("\\E", "Initialized eeprom, resetting unit in 5 seconds...") +
               dump(3, IdleAz, "EL:IDLE  Q:-  EL:50  EL_raw:45  Offset:5.00", "CONFIG_DIRTY") +
               "EL=045\r\n" + echoed("\\D", "") + dump(4);
    QTest::newRow("settings saved: restart keeps them, stops turning")
        << false << Script{{0, "\\B50\rR\r\\Q\r"}, {5000, "C2\r"}, {6000, "C2\r"}}
        << echoed("\\B50", "Elevation calibrated to 50.00") + empty +
               echoed("\\Q", "Settings saved in EEPROM, resetting unit in 5 seconds...") +
               "AZ=210EL=050\r\n" + "AZ=210EL=050\r\n";
    QTest::newRow("command split over two reads")
        << false << Script{{0, "\\?C"}, {10, "V\r"}} << echoed("\\?CV", "\\!OKCV2023.10.06.2200");
}

void TestSimEngine::overTime()
{
    QFETCH(bool, gs232a);
    QFETCH(Script, script);
    QFETCH(QByteArray, expected);
    QCOMPARE(run(script, gs232a), expected);
}

QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
