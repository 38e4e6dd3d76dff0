// Where the antenna points, read from the controller's lines as the log gets them.
#include "link/positionreader.h"

#include <QtTest>

using namespace pivotrix;

namespace {

// Blocks are put together from whole lines, so a row can swap, cut or split one line. A header
// carries no reading: fed with BlockEnd alone it must not even signal a change.
const QString StockHeader = QStringLiteral("debug: \t2023.10.06.2200\t\tUptime:4\t\tGS-232B\n");
// The clock and the coordinates are bait: 40.8900 and -75.5860 look like angles, yet this header
// followed by the moon line must leave nothing known.
const QString FullHeader =
    QStringLiteral("debug: \t2023.10.06.2200\t\t2020-08-15 00:00:04Z\t40.8900 -75.5860 "
                   "FN20ev\t\tGS-232B\n");
// Rows below cut and patch this text by its exact wording ("AZ:180", "AZ:IDLE", "  Offset",
// "Offset:0.00"). If it is reworded, a replace() can match nothing and the row then feeds an
// unharmed line.
const QString AzIdle = QStringLiteral(
    "\tAZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:1  Range:1-1023  Start:180  "
    "Rotation_Capability:450  Raw_Az_Range:180-630  AZ_Speed_Norm:253  Current:253  Offset:0.00\n");
// Past a full turn the two azimuths differ: raw 405 - 360 = 45. The target comes in both forms
// too, 90 and 450, and describe() is expected to show the 90.
const QString AzTurningEast = QStringLiteral(
    "\tAZ:NORMAL_CW  Q:IN_PROGRESS_TO_TARGET  AZ:45  AZ_raw:405  Target:90  Target_raw: 450  "
    "Secs_left:87  Analog:513  Range:1-1023  Start:180  Rotation_Capability:450  "
    "Raw_Az_Range:180-630  AZ_Speed_Norm:253  Current:253  Offset:0.00\n");
const QString ElIdle = QStringLiteral("\tEL:IDLE  Q:-  EL:45  EL_Analog:257  Range:1-1023  "
                                      "EL_Speed_Norm:253  Current:253  Offset:0.00\n");
const QString ElTurningUp =
    QStringLiteral("\tEL:NORMAL_UP  Q:IN_PROGRESS_TO_TARGET  EL:20  Target:45  Secs_left:30  "
                   "EL_Analog:115  Range:1-1023  EL_Speed_Norm:253  Current:253  Offset:0.00\n");
// It has AZ: and EL: fields like the axis lines, but they tell of the moon and must not move the
// antenna's position.
const QString Moon = QStringLiteral("\tmoon: AZ:338.17 EL:-23.16  TRACKING_INACTIVE \n");
const QString BlockEnd = QStringLiteral("\tCONFIG_NOT_DIRTY\n\n\n\n\n");
const QString StockBlock = StockHeader + AzIdle + BlockEnd;
const QString FullBlock = FullHeader + AzIdle + ElIdle + Moon + BlockEnd;

QString degrees(double v)
{
    // Ten significant digits keep 45.088062 whole, where the default six would give 45.0881. The
    // 'g' format drops trailing zeros, so 180.0 prints as 180.
    return QString::number(v, 'g', 10);
}

// What the reader knows, in one line a failed comparison shows whole.
QString describe(const Position &p)
{
    // A position with nothing known gives an empty string, which reads() takes to mean that
    // hasReading() is false.
    QStringList parts;
    // The test is whether a value is there, not whether it is nonzero, so a real elevation of 0
    // prints as "el 0" and an unknown one prints nothing.
    if (p.azimuth) {
        QString az = QStringLiteral("az ") + degrees(*p.azimuth);
        if (p.rawAzimuth)
            az += QStringLiteral(" raw ") + degrees(*p.rawAzimuth);
        if (p.pastFullTurn)
            az += QStringLiteral(" past");
        parts << az;
    }
    // Either half is enough to print the part. A target left behind without its state shows as
    // "state  to 90" and fails the comparison instead of staying hidden.
    if (!p.state.isEmpty() || p.target)
        parts << QStringLiteral("state ") + p.state +
                     (p.target ? QStringLiteral(" to ") + degrees(*p.target) : QString());
    if (p.elevation)
        parts << QStringLiteral("el ") + degrees(*p.elevation);
    if (!p.elevationState.isEmpty() || p.elevationTarget)
        parts << QStringLiteral("el-state ") + p.elevationState +
                     (p.elevationTarget ? QStringLiteral(" to ") + degrees(*p.elevationTarget)
                                        : QString());
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Feeds log text to a PositionReader and checks what it then knows, when it signals and what it
// forgets. The tables cover the wording of the lines; the other tests cover time, signals and
// closing, with a clock they set by hand where time matters.
class TestPositionReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void reads_data();
    void reads();
    void changedOncePerBatchWithTheReadingsTime();
    void stateExpiresWithoutTheDump();
    void closingForgetsPositionAndBuild_data();
    void closingForgetsPositionAndBuild();
};

void TestPositionReader::reads_data()
{
    // Each entry of `fed` is one batch of the log, as the console gets it.
    QTest::addColumn<QStringList>("fed");
    // The describe() text expected after the last batch. Empty means that the reader must have
    // learned nothing.
    QTest::addColumn<QString>("known");

    // The debug dump, both builds.
    QTest::newRow("stock dump, idle") << QStringList{StockBlock} << "az 180 raw 180; state IDLE";
    // However long its offset, a number proves the line whole.
    QTest::newRow("offset of many digits")
        << QStringList{QString(AzIdle).replace("Offset:0.00", "Offset:1." + QString(400, u'7'))}
        << "az 180 raw 180; state IDLE";
    // Minus zero with 400 decimals is still a number, unlike the row further down whose 400 zeros
    // end in a 1.
    QTest::newRow("offset of many zeros")
        << QStringList{QString(AzIdle).replace("Offset:0.00", "Offset:-0." + QString(400, u'0'))}
        << "az 180 raw 180; state IDLE";
    QTest::newRow("full dump, idle")
        << QStringList{FullBlock} << "az 180 raw 180; state IDLE; el 45; el-state IDLE";
    QTest::newRow("turning east past 360, to a target")
        << QStringList{StockHeader + AzTurningEast + BlockEnd}
        << "az 45 raw 405 past; state NORMAL_CW to 90";
    QTest::newRow("elevation turning up")
        << QStringList{FullHeader + AzIdle + ElTurningUp + Moon + BlockEnd}
        << "az 180 raw 180; state IDLE; el 20; el-state NORMAL_UP to 45";
    // The idle line has no Target field, so the 90 from the line before must go and not linger
    // beside IDLE.
    QTest::newRow("target gone once idle")
        << QStringList{AzTurningEast, AzIdle} << "az 180 raw 180; state IDLE";
    // Batches may end between the lines of a block. The elevation comes one batch after the
    // azimuth and must join it, not replace it.
    QTest::newRow("block in pieces across batches")
        << QStringList{FullHeader + AzIdle, ElIdle + Moon, BlockEnd}
        << "az 180 raw 180; state IDLE; el 45; el-state IDLE";
    // Only the newline is missing here. The offset is complete, so the line counts although the
    // batch ends right after it.
    QTest::newRow("last line without its line end")
        << QStringList{AzIdle.chopped(1)} << "az 180 raw 180; state IDLE";

    // GS-232B replies; the echo of the command comes first, as logged.
    QTest::newRow("C") << QStringList{"C\n", "AZ=180\n"} << "az 180";
    QTest::newRow("C2, full") << QStringList{"C2\nAZ=180EL=045\n"} << "az 180; el 45";
    // A build without elevation answers EL=000 as well, so zero counts only once something else
    // has shown that there is an elevation axis.
    QTest::newRow("C2, stock: its EL=000 is no elevation")
        << QStringList{"C2\nAZ=180EL=000\n"} << "az 180";
    QTest::newRow("C2 after \\?EL refused")
        << QStringList{"\\?EL\n\\!??EL\n", "C2\nAZ=090EL=000\n"} << "az 90";
    // The dump's EL:45 has shown the axis, so EL=000 now means the horizon. The new angles, 90 and
    // 0, disagree with the dump's 180 and 45, so its raw value and both idle states go.
    QTest::newRow("C2 at the horizon after a full dump")
        << QStringList{FullBlock, "C2\nAZ=090EL=000\n"} << "az 90; el 0";
    QTest::newRow("B, full") << QStringList{"B\nEL=045\n"} << "el 45";
    QTest::newRow("B, stock") << QStringList{"B\n?>\n"} << "";
    // A value other than zero shows the axis by itself, with no dump before it.
    QTest::newRow("C2, below the horizon") << QStringList{"C2\nAZ=180EL=-005\n"} << "az 180; el -5";

    // Backslash queries, echoed by us and by the controller, then an empty line.
    QTest::newRow("\\?AZ east, raw past 360")
        << QStringList{"\\?AZ\n\\?AZ\n\n\\!OKAZ450.000000\n"} << "az 90 raw 450 past";
    QTest::newRow("\\?AZ below 100") << QStringList{"\\!OKAZ045.500000\n"} << "az 45.5 raw 45.5";
    QTest::newRow("\\?AZ below 10") << QStringList{"\\!OKAZ000.250000\n"} << "az 0.25 raw 0.25";
    // The raw value keeps its sign while the azimuth is brought into the circle: -11 + 360 = 349.
    // That is not past a full turn, so no "past" is expected.
    QTest::newRow("\\?AZ negative after calibration")
        << QStringList{"\\!OKAZ00-11.000000\n"} << "az 349 raw -11";
    // This reply starts with \\!OKFS just as the \\?FS reply does. Here a signed elevation follows
    // directly; there an unsigned azimuth and commas do.
    QTest::newRow("\\?EL, full") << QStringList{"\\?EL\n\\?EL\n\n\\!OKFS+045.088062\n"}
                                 << "el 45.088062";
    QTest::newRow("\\?EL, stock") << QStringList{"\\?EL\n\\?EL\n\n\\!??EL\n"} << "";
    // The second field is the elevation. Left empty, it must give no elevation rather than 0.
    QTest::newRow("\\?FS, stock") << QStringList{"\\!OKFS180.000000,,0,,,,;\n"} << "az 180 raw 180";
    QTest::newRow("\\?FS, full")
        << QStringList{"\\!OKFS450.000000,+045.088062,0,0,,0,2020-08-15 00:00:19Z;\n"}
        << "az 90 raw 450 past; el 45.088062";
    // Without a clock the time field is empty, but the closing semicolon still shows that the line
    // is whole.
    QTest::newRow("\\?FS, full, no clock")
        << QStringList{"\\!OKFS180.000000,+045.000000,0,0,,,;\n"} << "az 180 raw 180; el 45";

    // GS-232A: bare numbers, read only as the reply to the command just echoed.
    QTest::newRow("GS-232A C") << QStringList{"C\n+0180\n"} << "az 180";
    QTest::newRow("GS-232A C2") << QStringList{"C2\n+0180+0045\n"} << "az 180; el 45";
    // The echo and its reply come in separate batches, so the command asked must be remembered
    // from one readLines() call to the next.
    QTest::newRow("GS-232A C2 typed lower case")
        << QStringList{"c2\n", "+0180+0045\n"} << "az 180; el 45";
    QTest::newRow("GS-232A B below the horizon") << QStringList{"B\n-0005\n"} << "el -5";
    QTest::newRow("GS-232A number after another command") << QStringList{"S\n+0180\n"} << "";
    QTest::newRow("GS-232A number with no command") << QStringList{"+0180\n"} << "";
    // The first number uses up the command. The second has none to answer, so 270 must not replace
    // 180.
    QTest::newRow("GS-232A reply read once") << QStringList{"C\n+0180\n+0270\n"} << "az 180";

    // A reading without the raw value keeps it only while both point the same way.
    QTest::newRow("raw kept by C that agrees")
        << QStringList{"\\!OKAZ450.000000\n", "C\nAZ=090\n"} << "az 90 raw 450 past";
    // Raw 450 points to 90. A reading of 95 contradicts it, and a raw value kept from before would
    // then be wrong.
    QTest::newRow("raw dropped by C that differs")
        << QStringList{"\\!OKAZ450.000000\n", "C\nAZ=095\n"} << "az 95";
    // The dump's state holds between its blocks while the readings agree with it.
    QTest::newRow("state kept by C while turning")
        << QStringList{AzTurningEast, "C\nAZ=050\n"} << "az 50; state NORMAL_CW to 90";
    // At 90 the turn has reached its target, so NORMAL_CW no longer holds. At 50, in the row
    // before, it still did.
    QTest::newRow("state dropped by C at the target")
        << QStringList{AzTurningEast, "C\nAZ=090\n"} << "az 90";
    QTest::newRow("idle state dropped by C that moved")
        << QStringList{AzIdle, "C\nAZ=095\n"} << "az 95";
    // The reading equals the dump's 180, so both the raw value and IDLE stay. At 95, in the row
    // before, both go.
    QTest::newRow("idle state kept by C where the dump left it")
        << QStringList{AzIdle, "C\nAZ=180\n"} << "az 180 raw 180; state IDLE";

    // Cut lines change nothing.
    QTest::newRow("cut: dump line") << QStringList{AzIdle.left(20) + "\n"} << "";
    // The azimuth is complete here, but the offset is the line's last field, and without it
    // nothing proves that the rest arrived unharmed.
    QTest::newRow("cut: dump line before its offset")
        << QStringList{AzIdle.left(AzIdle.indexOf("Offset")) + "\n"} << "";
    // Chopping two characters takes the newline and the last digit, leaving "Offset:0.0" with the
    // mark behind it. That is not a number up to the line's end, so the line is refused.
    QTest::newRow("cut: dump line with the log's continuation mark")
        << QStringList{AzIdle.chopped(2) + QChar(0x21A9) + "\n"} << "";
    // Two digits where three belong: 18 would be a believable azimuth, but a wrong one.
    QTest::newRow("cut: AZ=") << QStringList{"AZ=18\n"} << "";
    QTest::newRow("cut: C2") << QStringList{"AZ=180EL=04\n"} << "";
    QTest::newRow("cut: \\?AZ") << QStringList{"\\!OKAZ450.0000\n"} << "";
    QTest::newRow("cut: \\?EL") << QStringList{"\\!OKFS+045.08\n"} << "";
    // The angles are whole, but the closing semicolon is missing, so even they are not taken.
    QTest::newRow("cut: \\?FS")
        << QStringList{"\\!OKFS180.000000,+045.000000,0,0,,0,2020-08-15 00:0\n"} << "";
    QTest::newRow("cut: GS-232A C2") << QStringList{"C2\n+0180+004\n"} << "";

    // Garbled lines change nothing.
    QTest::newRow("garbled: AZ=") << QStringList{"AZ=1B0\n"} << "";
    QTest::newRow("garbled: trailing blank") << QStringList{"EL=045 \n"} << "";
    QTest::newRow("garbled: NUL as the log shows it")
        << QStringList{QStringLiteral("AZ=180\u2400\n")} << "";
    // Four digits before the point where the padding gives three. The value would still be 450, so
    // it is the form that gets the line refused.
    QTest::newRow("garbled: \\?AZ padding") << QStringList{"\\!OKAZ0450.000000\n"} << "";
    QTest::newRow("garbled: dump number")
        << QStringList{QString(AzIdle).replace("AZ:180", "AZ:1?0")} << "";
    QTest::newRow("garbled: dump state")
        << QStringList{QString(AzIdle).replace("AZ:IDLE", "AZ:ID#E")} << "";
    // Fields stand exactly two blanks apart, so a third is a sign of damage.
    QTest::newRow("garbled: a third blank before the offset")
        << QStringList{QString(AzIdle).replace("  Offset", "   Offset")} << "";
    // 309 nines come to almost 1e309, beyond the largest double of about 1.8e308.
    QTest::newRow("garbled: an offset past any number")
        << QStringList{QString(AzIdle).replace("Offset:0.00",
                                               "Offset:" + QString(309, u'9') + ".0")}
        << "";
    // The value is 1e-401, smaller than the smallest double above zero, so it cannot be told from
    // 0 once converted.
    QTest::newRow("garbled: an offset below any number")
        << QStringList{QString(AzIdle).replace("Offset:0.00",
                                               "Offset:0." + QString(400, u'0') + "1")}
        << "";

    // Look-alikes from other commands and the dump's other lines change nothing.
    QTest::newRow("look-alike: moon line") << QStringList{FullHeader + Moon} << "";
    QTest::newRow("look-alike: \\M") << QStringList{"Moon: AZ:120.05 EL:5.52\n"} << "";
    QTest::newRow("look-alike: \\XM") << QStringList{"Heading calibrated.  Az: 120 El: 21\n"} << "";
    QTest::newRow("look-alike: \\A") << QStringList{"Azimuth calibrated to 123.40\n"} << "";
    QTest::newRow("look-alike: \\?AR00") << QStringList{"\\!OKAR000001\n"} << "";
    QTest::newRow("look-alike: \\?AS") << QStringList{"\\!OKAS0\n"} << "";
    // The echo holds an angle, 180.0, but it is one sent to the controller, not one read from it.
    QTest::newRow("look-alike: \\?GA echo and reply")
        << QStringList{"\\?GA180.0\n\\?GA180.0\n\n\\!OKGA\n"} << "";
    QTest::newRow("look-alike: W echo") << QStringList{"W180 045\n\n"} << "";
    QTest::newRow("look-alike: P45, X4") << QStringList{"Mode 450 degree\nSpeed X4\n?>\n"} << "";
}

void TestPositionReader::reads()
{
    QFETCH(QStringList, fed);
    QFETCH(QString, known);
    // A new reader for every row, so no elevation axis or pending command carries over from the
    // row before.
    PositionReader reader;
    for (const QString &batch : fed)
        reader.readLines(batch);
    // Comparing the whole description also catches a value that should have gone, not just one
    // that is missing.
    QCOMPARE(describe(reader.position()), known);
    QCOMPARE(reader.position().hasReading(), !known.isEmpty());
}

void TestPositionReader::changedOncePerBatchWithTheReadingsTime()
{
    PositionReader reader;
    auto now = PositionReader::Clock::time_point(std::chrono::seconds(100));
    // The lambda refers to the local variable, so adding to now moves the reader's time on without
    // waiting.
    reader.setClock([&now] { return now; });
    QSignalSpy changed(&reader, &PositionReader::changed);

    // The flood of other lines: nothing to tell.
    reader.readLines(StockHeader + BlockEnd + "?>\n\\!OKCV2023.10.06.2200\n");
    QCOMPARE(changed.count(), 0);

    // One batch holds two readings, 180/45 from the dump and 181/46 from C2. One signal must come,
    // with the later pair and without the dump's raw value and states, which no longer agree.
    reader.readLines(FullBlock + "C2\nAZ=181EL=046\n");
    QCOMPARE(changed.count(), 1);
    // takeFirst() also empties the spy, so the counts below start from zero again.
    const auto told = changed.takeFirst().at(0).value<Position>();
    QCOMPARE(told, reader.position());
    QCOMPARE(describe(told), QStringLiteral("az 181; el 46"));
    QVERIFY(told.readAt == now);

    // Lines that carry nothing keep the time of the last reading.
    now += std::chrono::seconds(2);
    // A cut line and the moon line: neither may signal or make the old reading look younger.
    reader.readLines("AZ=18\n\tmoon: AZ:338.17 EL:-23.16  TRACKING_INACTIVE \n");
    QCOMPARE(changed.count(), 0);
    QVERIFY(reader.position().readAt == now - std::chrono::seconds(2));

    // The same position read again is news: it is younger.
    reader.readLines("C\nAZ=181\n");
    QCOMPARE(changed.count(), 1);
    QVERIFY(reader.position().readAt == now);
}

// Whatever was known: both axes, one of them, an elevation that went.
void TestPositionReader::closingForgetsPositionAndBuild_data()
{
    QTest::addColumn<QString>("known");
    QTest::newRow("full dump") << FullBlock;
    QTest::newRow("azimuth alone") << QStringLiteral("AZ=180\n");
    QTest::newRow("elevation alone") << QStringLiteral("EL=045\n");
    // The refused query takes the elevation away again, yet closing must still signal once.
    QTest::newRow("elevation gone") << QStringLiteral("EL=045\n\\!??EL\n");
}

void TestPositionReader::closingForgetsPositionAndBuild()
{
    QFETCH(QString, known);
    PositionReader reader;
    reader.readLines(known);
    // Leaves a command waiting for its reply when the reader is cleared.
    reader.readLines("C\n");
    // The spy is made after the feeding, so it counts only what clear() signals.
    QSignalSpy changed(&reader, &PositionReader::changed);

    reader.clear();
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed.takeFirst().at(0).value<Position>() == Position());
    QVERIFY(reader.position() == Position());
    // With nothing left to forget, a second clear() must stay silent.
    reader.clear();
    QCOMPARE(changed.count(), 0);

    // Another controller may answer next: the last one's elevation axis proves nothing,
    // and a command asked before the close has no reply after it.
    reader.readLines("+0180\nC2\nAZ=090EL=000\n");
    // Had the axis seen before the close been remembered, EL=000 would show here as "el 0".
    QCOMPARE(describe(reader.position()), QStringLiteral("az 90"));
}

// Once the dump has stopped, a reading leaves the state unknown: a dump's state is
// true only until its next block would have come.
void TestPositionReader::stateExpiresWithoutTheDump()
{
    PositionReader reader;
    auto now = PositionReader::Clock::time_point(std::chrono::seconds(100));
    reader.setClock([&now] { return now; });
    reader.readLines(AzTurningEast);
    now += std::chrono::seconds(3);
    reader.readLines("C\nAZ=050\n");
    // Three seconds after the dump its state still holds. The raw 405 is gone, since it points to
    // 45 and not to 50.
    QCOMPARE(describe(reader.position()), QStringLiteral("az 50; state NORMAL_CW to 90"));
    now += PositionReader::StateLifetime + std::chrono::seconds(1);
    // 60 is still short of the target at 90, so age alone must be what drops the state.
    reader.readLines("C\nAZ=060\n");
    QCOMPARE(describe(reader.position()), QStringLiteral("az 60"));
}

// Runs without a GUI application, so the test needs no display. The moc include below is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPositionReader)
#include "tst_positionreader.moc"
