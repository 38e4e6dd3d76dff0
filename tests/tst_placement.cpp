// Where the three windows go, as geometry: frames on the free area of screens the
// program meets, from a wide desktop to a small laptop and a screen at scale 2.
#include "ui/placement.h"

#include <QtTest>

using namespace pivotrix;

namespace {

// The windows' frames as a desktop with a title bar of 30 px and borders of 1 px gives
// them: the main window, the console and the Antenna window.
const QSize Main(293, 445);
const QSize Console(589, 637);
const QSize Antenna(522, 371);

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void windowsDoNotCover_data();
    void windowsDoNotCover();
    void consoleNearEdges_data();
    void consoleNearEdges();
};

// "Debug" and "Antenna" pressed in either order: every window whole on the free area;
// no window covers another where the screen has room for all three side by side or
// stacked, and otherwise the console, the window in use, stays whole.
void TestPlacement::windowsDoNotCover_data()
{
    QTest::addColumn<QRect>("free");  // the screen less its panels
    QTest::addColumn<QPoint>("main"); // the main window's frame, where it stands
    QTest::addColumn<bool>("antennaFirst");
    QTest::addColumn<bool>("room");         // all three fit without covering each other
    QTest::addColumn<bool>("consoleClear"); // else room for the console and one other

    const QRect wide(0, 0, 1920, 1040);
    const QRect laptop(0, 27, 1366, 741);
    const QRect scaled(0, 0, 800, 476); // 1600x1000 at scale 2, a panel at the bottom
    for (const bool antennaFirst : {false, true}) {
        const char *order = antennaFirst ? "Antenna, Debug" : "Debug, Antenna";
        QTest::addRow("1920x1080, %s", order)
            << wide << QPoint(336, 127) << antennaFirst << true << true;
        QTest::addRow("1920x1080 main at the left, %s", order)
            << wide << QPoint(0, 27) << antennaFirst << true << true;
        QTest::addRow("1920x1080 main at the right, %s", order)
            << wide << QPoint(1920 - Main.width(), 0) << antennaFirst << true << true;
        QTest::addRow("1366x768, %s", order)
            << laptop << QPoint(336, 127) << antennaFirst << false << !antennaFirst;
        QTest::addRow("1366x768 main at the left, %s", order)
            << laptop << QPoint(0, 27) << antennaFirst << false << false;
        QTest::addRow("800x500, %s", order)
            << scaled << QPoint(0, 0) << antennaFirst << false << false;
    }
}

void TestPlacement::windowsDoNotCover()
{
    QFETCH(QRect, free);
    QFETCH(QPoint, main);
    QFETCH(bool, antennaFirst);
    QFETCH(bool, room);
    QFETCH(bool, consoleClear);
    const QRect mainFrame(main, Main);
    QRect console;
    QRect antenna;
    if (antennaFirst) {
        antenna = QRect(antennaPlace(mainFrame, Antenna, std::nullopt, free), Antenna);
        console = QRect(consolePlace(mainFrame, Console.boundedTo(free.size()), antenna, free),
                        Console.boundedTo(free.size()));
    } else {
        console = QRect(consolePlace(mainFrame, Console.boundedTo(free.size()), std::nullopt, free),
                        Console.boundedTo(free.size()));
        antenna = QRect(antennaPlace(mainFrame, Antenna, console, free), Antenna);
    }
    const QString where =
        QStringLiteral("console %1, antenna %2").arg(describe(console), describe(antenna));
    QVERIFY2(free.contains(console), qPrintable(where));
    QVERIFY2(free.contains(antenna), qPrintable(where));
    if (room) {
        QVERIFY2(!console.intersects(mainFrame), qPrintable(where));
        QVERIFY2(!antenna.intersects(mainFrame), qPrintable(where));
        QVERIFY2(!antenna.intersects(console), qPrintable(where));
    } else if (consoleClear) {
        // Room for the console and the Antenna window, not for the main window too:
        // the Antenna window covers the main window, never the console.
        QVERIFY2(!antenna.intersects(console), qPrintable(where));
    }
}

// Beside the main window as declared wherever it fits; where it would stick out at the
// right, on the other side when there is room there; where it would stick out at the
// bottom, moved up just far enough to be whole; where there is no room beside, the
// least move that makes it whole.
void TestPlacement::consoleNearEdges_data()
{
    QTest::addColumn<QPoint>("main");
    QTest::addColumn<QPoint>("expected");
    const int right = 1920 - Main.width() - 20;
    const int low = 1040 - 300;
    QTest::newRow("room beside") << QPoint(100, 50) << QPoint(100 + Main.width(), 50);
    QTest::newRow("near the right edge")
        << QPoint(right, 50) << QPoint(right - Console.width(), 50);
    QTest::newRow("near the bottom")
        << QPoint(100, low) << QPoint(100 + Main.width(), 1040 - Console.height());
    QTest::newRow("in the lower right corner")
        << QPoint(right, low) << QPoint(right - Console.width(), 1040 - Console.height());
    QTest::newRow("no room either side") << QPoint(500, 50) << QPoint(1920 - Console.width(), 50);
}

void TestPlacement::consoleNearEdges()
{
    QFETCH(QPoint, main);
    QFETCH(QPoint, expected);
    const QRect free(0, 0, 1920, 1040);
    QRect mainFrame(main, Main);
    if (QTest::currentDataTag() == QByteArray("no room either side"))
        mainFrame.setWidth(1920 - 2 * Console.width() + 100); // a main window this wide
    QCOMPARE(consolePlace(mainFrame, Console, std::nullopt, free), expected);
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
