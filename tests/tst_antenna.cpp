// The Antenna window as the operator sees and drives it: the needle's angle in the
// painted pixels, the numbers, "---" once nothing is known, Stop, Esc and Read, and the
// Share box as the program wires it.
#include "testforms.h"
#include "testsupport.h"
#include "ui/antennadials.h"
#include "ui/u_frmAntenna.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtMath>
#include <QtTest>

#include <cmath>

using pivotrix::CompassRose;
using pivotrix::ElevationArc;
using pivotrix::Position;

namespace {

using Clock = Position::Clock;
// The time of the readings: a fixed point, so that ages follow from m_now and not from the real
// time.
const Clock::time_point T0 = Clock::time_point(std::chrono::hours(1));

// The widget painted at the given device pixel ratio, as a screen of that scale shows it.
QImage painted(QWidget *w, qreal dpr)
{
    // At a ratio of 2, a widget of 100 by 80 gives an image of 200 by 160 pixels, while painting
    // still uses the widget's coordinates. The fill is needed because a new QImage holds undefined
    // pixels, which could match a colour searched for.
    QImage image(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    w->render(&image);
    return image;
}

struct Pixels
{
    int count = 0;
    QPointF centre; // the mean of their device-pixel positions
};

// Counts exact matches only: edge pixels blended by smoothing do not count, and the colour has to
// be opaque. Reading lines as QRgb needs a 32-bit image, as painted() makes.
Pixels find(const QImage &image, QRgb colour)
{
    Pixels found;
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == colour) {
                ++found.count;
                // The middle of a pixel is half a pixel in, so matches in columns 2 and 3 average
                // to 3.0, the line between them. Without it, the centre would lie half a pixel off
                // against width / 2.
                sx += x + 0.5;
                sy += y + 0.5;
            }
        }
    }
    // With no match the centre stays at (0, 0), so callers check the count first.
    if (found.count > 0)
        found.centre = QPointF(sx / found.count, sy / found.count);
    return found;
}

// Degrees from `a` to `b` the short way round.
double apart(double a, double b)
{
    // For 359 and 1 the difference is 358, and the short way round is 2. A needle at north may be
    // measured on either side of zero.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

Position reading(std::optional<double> azimuth, std::optional<double> raw,
                 std::optional<double> elevation)
{
    Position p;
    p.azimuth = azimuth;
    p.rawAzimuth = raw;
    // A raw azimuth of 450 is past the full turn; 360 is not, and neither is an unknown one. State
    // and targets are left for the test to fill in.
    p.pastFullTurn = raw && *raw > 360;
    p.elevation = elevation;
    p.readAt = T0;
    return p;
}

} // namespace

// Each test function and each data row gets a new window from init(), fed by showPosition() and
// judged by its labels, its signals and the colours in its painted pixels. The two sharing tests
// build the program's whole set of windows besides and work on the Antenna window in that set, not
// on m_window.
class TestAntenna : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::failOnConnectWarnings(); }
    void init();
    void cleanup();

    void needlePointsAtAzimuth_data();
    void needlePointsAtAzimuth();
    void elevationNeedle_data();
    void elevationNeedle();
    void secondLapIsMarked_data();
    void secondLapIsMarked();
    void numbersInWords();
    void nothingKnownShowsDashes();
    void dialsKeepTheirSize();
    void ageCountsWhileShown();
    void readingsWhileClosedShowOnOpening();
    void stopAndRead_data();
    void stopAndRead();
    void shareBoxListens();
    void shareBeyondLoopback();

private:
    // Ends the process with the missing name, so the tests can use the result without a null
    // check.
    template <typename T> T *child(const char *name) const
    {
        auto *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s in the Antenna window", name);
        return found;
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }

    std::unique_ptr<TfrmAntenna> m_window;
    // The time the window sees: its clock reads this field at each call, so a test lets time pass
    // by changing it.
    Clock::time_point m_now = T0;
};

void TestAntenna::init()
{
    // ageCountsWhileShown() moves the time on, so it is put back for each test.
    m_now = T0;
    m_window = std::make_unique<TfrmAntenna>();
    m_window->setClock([this] { return m_now; });
    m_window->resize(460, 320);
    m_window->show();
    // Waits until the window is on the screen, as visibility and layout are checked from here on.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestAntenna::cleanup()
{
    m_window.reset();
}

void TestAntenna::needlePointsAtAzimuth_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<qreal>("dpr");
    // 0 and 359 lie on both sides of the wrap at north, where a plain difference of angles would
    // fail.
    for (const double az : {0.0, 45.0, 90.0, 180.0, 270.0, 359.0})
        QTest::addRow("%g, scale 1", az) << az << qreal(1);
    for (const double az : {90.0, 270.0})
        QTest::addRow("%g, scale 2", az) << az << qreal(2);
}

void TestAntenna::needlePointsAtAzimuth()
{
    QFETCH(double, azimuth);
    QFETCH(qreal, dpr);
    m_window->showPosition(reading(azimuth, std::nullopt, std::nullopt));
    const QImage image = painted(child<CompassRose>("Compass"), dpr);

    const Pixels needle = find(image, CompassRose::NeedleColour);
    // A needle, drawn at the scale's resolution (not a scaled-up one of fewer pixels).
    QVERIFY2(needle.count > 100 * dpr * dpr, qPrintable(QString::number(needle.count)));
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    const QPointF d = needle.centre - centre;
    // The angle from the dial's centre to the mean needle pixel, clockwise from the top. Image y
    // grows downwards, hence the minus sign: an offset of (30, 0) gives 90, and (-30, 0) gives
    // -90, which the added 360 turns into 270.
    const double seen = std::fmod(qRadiansToDegrees(std::atan2(d.x(), -d.y())) + 360, 360);
    QVERIFY2(apart(seen, azimuth) < 5, qPrintable(QString::number(seen)));
}

void TestAntenna::elevationNeedle_data()
{
    QTest::addColumn<double>("elevation");
    for (const double el : {5.0, 45.0, 85.0})
        QTest::addRow("%g", el) << el;
}

void TestAntenna::elevationNeedle()
{
    QFETCH(double, elevation);
    m_window->showPosition(reading(180, 180, elevation));
    auto *arc = child<ElevationArc>("ElevationDial");
    QVERIFY(arc->isVisible());
    const QImage image = painted(arc, 1);
    const Pixels needle = find(image, ElevationArc::NeedleColour);
    QVERIFY(needle.count > 20);
    // The pivot is the corner where the horizon meets the vertical edge of the quarter.
    int left = image.width(), bottom = 0;
    // The face is recognised by the palette's Base colour; its leftmost column and lowest row give
    // the two edges that meet at the pivot.
    const QRgb base = m_window->palette().color(QPalette::Base).rgba();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == base) {
                left = std::min(left, x);
                bottom = std::max(bottom, y);
            }
    // The lower edge of the lowest row is the horizon: with left 10 and bottom 99 the pivot is
    // (10, 100).
    const QPointF d = needle.centre - QPointF(left, bottom + 1);
    // Here the angle runs from the horizon upwards: an offset of (20, -20) from the pivot gives
    // 45.
    const double seen = qRadiansToDegrees(std::atan2(-d.y(), d.x()));
    QVERIFY2(std::abs(seen - elevation) < 5, qPrintable(QString::number(seen)));
}

void TestAntenna::secondLapIsMarked_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("azimuthText");
    // Both rows point east, so the needle is the same and the raw value alone makes the
    // difference. The raw value appears in the text when it differs from the azimuth.
    QTest::newRow("east on the second lap") << 450.0 << true << QString::fromUtf8("90° (raw 450°)");
    QTest::newRow("east on the first lap") << 90.0 << false << QString::fromUtf8("90°");
}

void TestAntenna::secondLapIsMarked()
{
    QFETCH(double, raw);
    QFETCH(bool, marked);
    QFETCH(QString, azimuthText);
    m_window->showPosition(reading(90, raw, std::nullopt));
    const Pixels mark =
        find(painted(child<CompassRose>("Compass"), 1), CompassRose::PastFullTurnColour);
    // Compares two booleans: the marked row needs more than 100 pixels of the colour, the other
    // row at most 100.
    QCOMPARE(mark.count > 100, marked);
    QCOMPARE(text("lblAzimuth"), azimuthText);
}

void TestAntenna::numbersInWords()
{
    Position p = reading(45, 405, 20);
    p.state = QStringLiteral("NORMAL_CW");
    p.target = 90;
    p.elevationState = QStringLiteral("NORMAL_UP");
    // Shown rounded to one decimal, 45.1, while the whole number 90 gets no decimals.
    p.elevationTarget = 45.088062;
    m_window->showPosition(p);
    QCOMPARE(text("lblAzimuth"), QString::fromUtf8("45° (raw 405°)"));
    QCOMPARE(text("lblElevation"), QString::fromUtf8("20°"));
    QCOMPARE(text("lblState"), QStringLiteral("AZ NORMAL_CW, EL NORMAL_UP"));
    QCOMPARE(text("lblTarget"), QString::fromUtf8("AZ 90°, EL 45.1°"));
    QVERIFY(child<QLabel>("lblTarget")->isVisible());
    // A screen reader says what each number is.
    QCOMPARE(child<QLabel>("lblAzimuth")->accessibleName(),
             QString::fromUtf8("Azimuth: 45° (raw 405°)"));
    QCOMPARE(child<QLabel>("lblState")->accessibleName(),
             QStringLiteral("State: AZ NORMAL_CW, EL NORMAL_UP"));

    // Idle and azimuth only: no target, no elevation, one state.
    Position idle = reading(180, 180, std::nullopt);
    // With one axis reporting, the state stands without the "AZ" and "EL" prefixes that tell two
    // axes apart.
    idle.state = QStringLiteral("IDLE");
    m_window->showPosition(idle);
    QCOMPARE(text("lblAzimuth"), QString::fromUtf8("180°"));
    QCOMPARE(text("lblElevation"), QStringLiteral("---"));
    QCOMPARE(text("lblState"), QStringLiteral("IDLE"));
    QVERIFY(!child<QLabel>("lblTarget")->isVisible());
}

// The dials keep their size whatever the values beside them say: a compass that
// grows and shrinks as the state comes and goes reads as a flicker.
void TestAntenna::dialsKeepTheirSize()
{
    Position turning = reading(45, 405, 20);
    turning.state = QStringLiteral("SLOW_START_CCW");
    turning.target = 90;
    turning.elevationState = QStringLiteral("SLOW_START_DOWN");
    turning.elevationTarget = 5;
    Position idle = reading(45, 405, 20);
    idle.state = QStringLiteral("IDLE");
    m_window->showPosition(idle);
    // Layout changes are carried out by posted events; without this, the geometry read next could
    // be that of the previous content.
    QCoreApplication::processEvents();
    const QRect compass = child<CompassRose>("Compass")->geometry();
    const QRect arc = child<ElevationArc>("ElevationDial")->geometry();
    // Goes from idle to a long state, to no state or target at all, and back, comparing each step
    // with the idle layout.
    for (const Position &p : {turning, reading(45, 405, 20), turning}) {
        m_window->showPosition(p);
        QCoreApplication::processEvents();
        QCOMPARE(child<CompassRose>("Compass")->geometry(), compass);
        QCOMPARE(child<ElevationArc>("ElevationDial")->geometry(), arc);
    }
    // And the long state is shown whole.
    QCOMPARE(child<QLabel>("lblState")->text(),
             QStringLiteral("AZ SLOW_START_CCW, EL SLOW_START_DOWN"));
    // text() returns the whole string even when the label is too narrow to paint it, so the width
    // is measured too.
    QVERIFY(child<QLabel>("lblState")->width() >=
            child<QLabel>("lblState")
                ->fontMetrics()
                .horizontalAdvance(child<QLabel>("lblState")->text()));
}

void TestAntenna::nothingKnownShowsDashes()
{
    // Used before the first reading and again after clearing. A failed check inside leaves just
    // this lambda, but the test is still recorded as failed.
    const auto checkNothingShown = [this] {
        for (const char *label : {"lblAzimuth", "lblElevation", "lblState", "lblAge"})
            QCOMPARE(text(label), QStringLiteral("---"));
        const QImage window = painted(m_window.get(), 1);
        QCOMPARE(find(window, CompassRose::NeedleColour).count, 0);
        QCOMPARE(find(window, CompassRose::PastFullTurnColour).count, 0);
        QVERIFY(!child<ElevationArc>("ElevationDial")->isVisible());
    };
    checkNothingShown();

    // Azimuth, a raw value on the second lap, an elevation and a state: each thing the check looks
    // for has something to clear.
    Position p = reading(90, 450, 45);
    p.state = QStringLiteral("IDLE");
    m_window->showPosition(p);
    // Proves that the needle was there, so that finding none after clearing means something.
    QVERIFY(find(painted(m_window.get(), 1), CompassRose::NeedleColour).count > 0);
    m_window->clearPosition();
    checkNothingShown();
}

void TestAntenna::ageCountsWhileShown()
{
    // The reading was taken at T0, so it is two seconds old when it arrives.
    m_now = T0 + std::chrono::seconds(2);
    m_window->showPosition(reading(90, std::nullopt, std::nullopt));
    QCOMPARE(text("lblAge"), QStringLiteral("2 s ago"));
    m_now += std::chrono::seconds(3);
    // No new reading comes: the window has to refresh the age by itself, so the check retries
    // while the event loop runs.
    QTRY_COMPARE(text("lblAge"), QStringLiteral("5 s ago"));
    m_now += std::chrono::minutes(3);
    // 2 + 3 + 180 seconds make 185, shown as whole minutes.
    QTRY_COMPARE(text("lblAge"), QStringLiteral("3 min ago"));
    m_window->clearPosition();
    QCOMPARE(text("lblAge"), QStringLiteral("---"));
}

// Closed, the window takes its readings when it opens again: it paints the last reading,
// as it paints that reading given while open.
void TestAntenna::readingsWhileClosedShowOnOpening()
{
    m_window->hide();
    Position turning = reading(200, std::nullopt, 30);
    turning.state = QStringLiteral("CW");
    // The last reading has no target, so a visible target label would be left over from this one.
    turning.target = 250;
    Position last = reading(250, std::nullopt, 30);
    last.state = QStringLiteral("IDLE");
    m_window->showPosition(turning);
    m_window->showPosition(last);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(text("lblAzimuth"), QString::fromUtf8("250°"));
    QVERIFY(!child<QLabel>("lblTarget")->isVisible());
    const QImage opened = painted(m_window.get(), 1);
    m_window->showPosition(last);
    // Compared pixel for pixel; the window's clock stands still at T0, so the age cannot differ
    // between the two pictures.
    QCOMPARE(opened, painted(m_window.get(), 1));
}

void TestAntenna::stopAndRead_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("reads");
    QTest::newRow("click Stop") << "click"
                                << "btnStop" << 1 << 0;
    QTest::newRow("click Read") << "click"
                                << "btnRead" << 0 << 1;
    QTest::newRow("Esc on Stop") << "esc"
                                 << "btnStop" << 1 << 0;
    // Esc must stop the rotator even with the focus on Read, and must not count as pressing that
    // button.
    QTest::newRow("Esc on Read") << "esc"
                                 << "btnRead" << 1 << 0;
    QTest::newRow("Esc on a number") << "esc"
                                     << "lblAzimuth" << 1 << 0;
    QTest::newRow("Esc on the window") << "esc"
                                       << "TfrmAntenna" << 1 << 0;
}

void TestAntenna::stopAndRead()
{
    QFETCH(QString, how);
    QFETCH(QString, where);
    QFETCH(int, stops);
    QFETCH(int, reads);
    m_window->activateWindow();
    // Focus and key presses need an active window, and activation may take a while.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy stopped(m_window.get(), &TfrmAntenna::stopRequested);
    QSignalSpy read(m_window.get(), &TfrmAntenna::readRequested);

    // findChild() searches the descendants, not the window itself, so that row is handled apart.
    QWidget *target = where == QLatin1String("TfrmAntenna") ? m_window.get()
                                                            : m_window->findChild<QWidget *>(where);
    QVERIFY(target);
    if (how == QLatin1String("click")) {
        QTest::mouseClick(target, Qt::LeftButton);
    } else {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QCOMPARE(stopped.count(), stops);
    QCOMPARE(read.count(), reads);
    // Esc would close an ordinary dialog; this window has to stay open.
    QVERIFY(m_window->isVisible());
}

namespace {

using testsupport::tick;

// Whether a client reaches the port on the loopback address; *socket stays connected.
bool reachable(quint16 port, QTcpSocket *socket)
{
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Waits without running the test's event loop. The system completes the connection for a
    // listening port, so this succeeds before the server in the same process has accepted it.
    return socket->waitForConnected(10000);
}

} // namespace

void TestAntenna::shareBoxListens()
{
    // The order matters: the folders are redirected and the error messages captured before the
    // windows are built, and the windows are gone before either is undone.
    testsupport::TempConfigHome home;
    testsupport::ErrorLog errors;
    testsupport::Forms f;
    TfrmAntenna *antenna = f.windows.frmAntenna.get();
    antenna->show();
    QVERIFY(QTest::qWaitForWindowExposed(antenna));
    auto *box = antenna->findChild<QCheckBox *>(QStringLiteral("chkShare"));
    QVERIFY(box);
    QVERIFY(!box->isChecked());

    // Shared from the command line: the box shows it, with the port and the clients.
    f.windows.startSharing(QStringLiteral("127.0.0.1:0"));
    // Port 0 lets the system choose a free port; the server tells which one it got.
    const quint16 port = f.windows.shareServer.port();
    QVERIFY(box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Share on port %1").arg(port));
    QTcpSocket tracker;
    QVERIFY(reachable(port, &tracker));
    // The client is counted once the server has accepted it, which takes a turn of the event loop.
    QTRY_COMPARE(box->text(), QStringLiteral("Share on port %1 (1 program)").arg(port));

    // Unticking closes the server and drops its clients, but the box goes on naming the port,
    // without the count.
    tick(box);
    QVERIFY(!box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Share on port %1").arg(port));
    QTRY_COMPARE(tracker.state(), QAbstractSocket::UnconnectedState);
    QTcpSocket refused;
    QVERIFY(!reachable(port, &refused));

    // Ticked again, on the same port.
    tick(box);
    QVERIFY(box->isChecked());
    QTcpSocket again;
    QVERIFY(reachable(port, &again));
    QCOMPARE(errors.messages, QStringList());

    // A port taken by another program: the operator is told, the box stays clear.
    tick(box);
    // The port has to be given up here, or the other server below could not listen on it.
    QVERIFY(!box->isChecked());
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, port));
    tick(box);
    QVERIFY(!box->isChecked());
    QVERIFY(!f.windows.shareServer.isListening());
    QCOMPARE(errors.messages.size(), 1);
    // Just the start is compared: the reason after the colon comes from the system.
    QVERIFY2(errors.messages[0].startsWith(
                 QStringLiteral("Could not share the controller on 127.0.0.1:%1: ").arg(port)),
             qPrintable(errors.messages[0]));
}

// Another address than the loopback: the box shows it, the log says so once, and
// [Share] Allow from the settings file limits who may connect; an entry that is no
// address keeps the sharing off with a message that names it.
void TestAntenna::shareBeyondLoopback()
{
    testsupport::TempConfigHome home;
    // Creates the folder first, as the temporary one starts empty. The file is closed when the
    // lambda returns, so its content is complete before the windows are built.
    const auto settings = [&home](const QByteArray &content) {
        QVERIFY(QDir().mkpath(QFileInfo(home.settingsFile()).path()));
        QFile file(home.settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    testsupport::ErrorLog errors;
    {
        // One good entry does not save the list: "lan" is no address, so the call throws and
        // nothing listens.
        settings("[Share]\nAllow=192.168.1.0/24, lan\n");
        testsupport::Forms f;
        QVERIFY_THROWS_EXCEPTION(pivotrix::Error,
                                 f.windows.startSharing(QStringLiteral("0.0.0.0:0")));
        QVERIFY(!f.windows.shareServer.isListening());
        QVERIFY(
            !f.windows.frmAntenna->findChild<QCheckBox *>(QStringLiteral("chkShare"))->isChecked());
    }

    // The first set of windows is gone by now, so this content meets a new set.
    settings("[Share]\nAllow = 192.168.1.0/24\n");
    testsupport::Forms f;
    f.windows.startSharing(QStringLiteral("0.0.0.0:0"));
    const quint16 port = f.windows.shareServer.port();
    auto *box = f.windows.frmAntenna->findChild<QCheckBox *>(QStringLiteral("chkShare"));
    QCOMPARE(box->text(), QStringLiteral("Share on 0.0.0.0:%1").arg(port));
    const QString note = QStringLiteral("--- Sharing the controller on 0.0.0.0:%1: trackers on "
                                        "other machines may connect ([Share] Allow=192.168.1.0/24) "
                                        "---\n")
                             .arg(port);
    // Compares the whole log, so a second note or a stray line would fail too. log() keeps the
    // final line break of the note.
    QCOMPARE(f.log(), note);
    // The loopback address is this machine: let in, and noted with its address.
    QTcpSocket tracker;
    QVERIFY(reachable(port, &tracker));
    QTRY_COMPARE(box->text(), QStringLiteral("Share on 0.0.0.0:%1 (1 program)").arg(port));
    // The client's local port is the port that the server sees as the peer's.
    QCOMPARE(
        f.log(),
        note + QStringLiteral("--- Tracker 127.0.0.1:%1 connected ---\n").arg(tracker.localPort()));
    QCOMPARE(errors.messages, QStringList());
}

QTEST_MAIN(TestAntenna)
#include "tst_antenna.moc"
