// The main window: every set-up command reaches the controller byte for byte and
// is echoed in the console's log; a command that cannot be sent says so.
#include "sessiontest.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace testsupport;

namespace {

// Room for the main window and the console side by side, as on an operator's screen.
[[maybe_unused]] const bool wideScreen = useOffscreenScreen(1920, 1080);

// The process's time zone (a POSIX TZ) for the scope, then as it was.
class ZoneForTest
{
public:
    explicit ZoneForTest(const QByteArray &zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneForTest()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

class TestMainWindow : public SessionTest
{
    Q_OBJECT

    void setClockAndCheck(int minutesFromUtc);

private slots:
    void commands_data();
    void commands();
    void clockCommand_data();
    void clockCommand();
    void invalidOffsetSendsNothing_data();
    void invalidOffsetSendsNothing();
    void declaredLayout();
    void declaredPositions_data();
    void declaredPositions();
    void debugButtonPlacesConsole();
    void debugRestoresMinimisedConsole();
    void consoleStaysOnScreen_data();
    void consoleStaysOnScreen();
    void exitClosesPort();
    void offsetShowsWhole_data();
    void offsetShowsWhole();
    void offsetStartsAtOwnZone_data();
    void offsetStartsAtOwnZone();
    void offsetFollowsTheClock_data();
    void offsetFollowsTheClock();
    void windowsFitTheScreen();
    void restoredConsoleGoesWhereDebugPutsIt();
    void antennaReadsAndStops();
};

void TestMainWindow::commands_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");

    QTest::newRow("firmware") << QByteArray("btnGetFW") << QByteArray() << QString()
                              << QByteArray("\x5c\x3f\x43\x56\x0d\x0a") << "\\?CV";
    QTest::newRow("init EEPROM") << QByteArray("btnInitEEPROM") << QByteArray() << QString()
                                 << QByteArray("\\E\r\n") << "\\E";
    QTest::newRow("save EEPROM") << QByteArray("btnSaveEEPROM") << QByteArray() << QString()
                                 << QByteArray("\\Q\r\n") << "\\Q";
    QTest::newRow("locator default") << QByteArray("btnSetQRA") << QByteArray() << QString()
                                     << QByteArray("\\GJO59fb\r\n") << "\\GJO59fb";
    QTest::newRow("locator empty") << QByteArray("btnSetQRA") << QByteArray("leQRA") << ""
                                   << QByteArray("\x5c\x47\x0d\x0a") << "\\G";
    QTest::newRow("locator leading blank")
        << QByteArray("btnSetQRA") << QByteArray("leQRA") << " fn31pr"
        << QByteArray("\\G fn31pr\r\n") << "\\G fn31pr";
    QTest::newRow("locator non-ASCII")
        << QByteArray("btnSetQRA") << QByteArray("leQRA") << QString::fromUtf8("J\xc3\x96")
        << QByteArray("\\GJ\xc3\x96\r\n") << QString::fromUtf8("\\GJ\xc3\x96");
    QTest::newRow("azimuth default") << QByteArray("Button3") << QByteArray() << QString()
                                     << QByteArray("\\A180\r\n") << "\\A180";
    QTest::newRow("azimuth unchecked") << QByteArray("Button3") << QByteArray("leAz") << "abc"
                                       << QByteArray("\x5c\x41\x61\x62\x63\x0d\x0a") << "\\Aabc";
    QTest::newRow("elevation default")
        << QByteArray("Button4") << QByteArray() << QString() << QByteArray("\\B0\r\n") << "\\B0";
    QTest::newRow("elevation typed tab") << QByteArray("Button4") << QByteArray("leEl") << "4\t5"
                                         << QByteArray("\\B4\t5\r\n") << "\\B4\t5";
}

void TestMainWindow::commands()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    if (!field.isEmpty())
        m_session->forms.mainControl<QLineEdit>(field.constData())->setText(text);
    m_session->forms.clickMain(button.constData());
    QCOMPARE(m_session->pty.receive(bytes.size()), bytes);
    QCOMPARE(m_session->forms.log(), logged + u'\n');
    QVERIFY(m_session->errors.messages.isEmpty());
}

// The clock command carries the computer's clock as UTC: local time less the offset
// the operator typed. The computer's time zone is fixed here, so the right answer is
// the true UTC time when the offset is the zone's own, and hours off when it is not.
void TestMainWindow::clockCommand_data()
{
    QTest::addColumn<QByteArray>("zone"); // POSIX TZ: hours WEST of Greenwich
    QTest::addColumn<QString>("offset");
    QTest::addColumn<int>("hoursFromUtc"); // what the command's time is ahead of UTC
    QTest::newRow("west, offset right") << QByteArray("<-03>3") << "-3" << 0;
    QTest::newRow("east, offset right") << QByteArray("<+05>-5") << "5" << 0;
    QTest::newRow("UTC, offset 2 too many") << QByteArray("UTC0") << "2" << -2;
}

void TestMainWindow::clockCommand()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, offset);
    QFETCH(int, hoursFromUtc);
    const ZoneForTest inZone(zone);

    auto *combo = m_session->forms.mainControl<QComboBox>("ComboBox1");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, offset);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(m_session->forms.mainControl("btnSetUTC"), Qt::LeftButton);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QByteArray sent = m_session->pty.receive(16);
    QStringList possible; // the minute may turn during the click
    for (const QDateTime &t : {before, after})
        possible
            << t.addSecs(hoursFromUtc * 3600).toString(QStringLiteral("'\\O'yyyyMMddhhmm'\r\n'"));
    QVERIFY2(possible.contains(QString::fromLatin1(sent)), sent.constData());
    QVERIFY(m_session->errors.messages.isEmpty());
}

// Text that is no number gets the error it always got; a number no clock's offset can
// be, a plain notice. Neither sends or logs anything.
void TestMainWindow::invalidOffsetSendsNothing_data()
{
    QTest::addColumn<QString>("offset");
    QTest::addColumn<bool>("notice"); // else the error dialog
    QTest::newRow("trailing blank") << "1 " << false;
    QTest::newRow("past +14") << "99" << true;
    QTest::newRow("no quarter hour") << "5.3" << true;
}

void TestMainWindow::invalidOffsetSendsNothing()
{
    QFETCH(QString, offset);
    QFETCH(bool, notice);
    auto *combo = m_session->forms.mainControl<QComboBox>("ComboBox1");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, offset);
    QTest::mouseClick(m_session->forms.mainControl("btnSetUTC"), Qt::LeftButton);
    if (notice) {
        QCOMPARE(m_session->errors.messages, QStringList());
        QCOMPARE(m_session->errors.notices.size(), 1);
        QVERIFY(m_session->errors.notices.first().contains(u'"' + offset + u'"'));
    } else {
        QCOMPARE(m_session->errors.messages,
                 QStringList{u'"' + offset + QStringLiteral("\" is an invalid integer")});
    }
    QTest::qWait(50);
    QCOMPARE(m_session->pty.drain(), QByteArray());
    QCOMPARE(m_session->forms.log(), QString());
}

void TestMainWindow::declaredLayout()
{
    TfrmMain &w = *m_session->forms.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(291, 414));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(m_session->forms.mainControl<QLineEdit>("leQRA")->text(), QStringLiteral("JO59fb"));
    QCOMPARE(m_session->forms.mainControl<QLineEdit>("leAz")->text(), QStringLiteral("180"));
    QCOMPARE(m_session->forms.mainControl<QLineEdit>("leEl")->text(), QStringLiteral("0"));
    auto *offset = m_session->forms.mainControl<QComboBox>("ComboBox1");
    // Every whole hour a clock can be off UTC, -12 to +14 (Kiribati).
    QCOMPARE(offset->count(), 27);
    QCOMPARE(offset->itemText(0), QStringLiteral("-12"));
    QCOMPARE(offset->itemText(26), QStringLiteral("14"));
    QVERIFY(offset->isEditable());

    // Tab reaches every control of the window, once, in the declared order.
    const QStringList order = tabOrder(&w);
    QStringList all = tabControls(&w);
    QStringList reached = order;
    all.sort();
    reached.sort();
    QCOMPARE(reached, all);
    QCOMPARE(order,
             (QStringList{"btnGetFW", "Button2", "btnAntenna", "btnOpen", "btnComSetup",
                          "btnSetUTC", "btnInitEEPROM", "leQRA", "btnSetQRA", "btnSaveEEPROM",
                          "leAz", "Button3", "leEl", "Button4", "ComboBox1", "Button1"}));

    // Enter in a field presses no button.
    QTest::keyClick(m_session->forms.mainControl<QLineEdit>("leQRA"), Qt::Key_Return);
    QTest::qWait(20);
    QCOMPARE(m_session->pty.drain(), QByteArray());
}

// Fields, combo and buttons stand where the layout declares them, whatever font the
// platform gives; each label is whole, 3 px left of its field, centred on it, and
// overlaps nothing.
void TestMainWindow::declaredPositions_data()
{
    QTest::addColumn<QRect>("declared"); // the data tag names the control
    QTest::newRow("GroupBox3") << QRect(8, 3, 200, 54);
    QTest::newRow("btnComSetup") << QRect(10, 21, 87, 25);
    QTest::newRow("btnOpen") << QRect(105, 21, 86, 25);
    QTest::newRow("GroupBox2") << QRect(8, 63, 272, 228);
    QTest::newRow("btnInitEEPROM") << QRect(167, 18, 92, 25);
    QTest::newRow("Label1") << QRect(9, 58, 77, 15);
    QTest::newRow("ComboBox1") << QRect(94, 53, 41, 23);
    QTest::newRow("btnSetUTC") << QRect(156, 52, 103, 25);
    QTest::newRow("lblQRA") << QRect(11, 94, 70, 15);
    QTest::newRow("leQRA") << QRect(84, 90, 48, 23);
    QTest::newRow("btnSetQRA") << QRect(174, 89, 85, 25);
    QTest::newRow("lblAz") << QRect(12, 128, 102, 15);
    QTest::newRow("leAz") << QRect(117, 124, 54, 23);
    QTest::newRow("Button3") << QRect(189, 123, 70, 25);
    QTest::newRow("lblEl") << QRect(16, 161, 98, 15);
    QTest::newRow("leEl") << QRect(117, 157, 54, 23);
    QTest::newRow("Button4") << QRect(189, 156, 66, 25);
    QTest::newRow("btnSaveEEPROM") << QRect(50, 194, 153, 25);
    // Widened from 136 to hold "Antenna" beside "Debug".
    QTest::newRow("GroupBox4") << QRect(8, 291, 176, 84);
    QTest::newRow("btnGetFW") << QRect(10, 19, 116, 25);
    QTest::newRow("Button2") << QRect(10, 51, 75, 25);
    QTest::newRow("btnAntenna") << QRect(90, 51, 75, 25);
    QTest::newRow("Label2") << QRect(8, 384, 34, 15);
    QTest::newRow("Button1") << QRect(205, 376, 75, 25);
}

void TestMainWindow::declaredPositions()
{
    QFETCH(QRect, declared);
    TfrmMain &w = *m_session->forms.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *control = w.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    const QRect at = control->geometry();
    auto *label = qobject_cast<QLabel *>(control);
    if (!label) {
        QMargins off(at.left() - declared.left(), at.top() - declared.top(),
                     at.right() - declared.right(), at.bottom() - declared.bottom());
        // The offset field may grow to the right to show its values whole, short of
        // the button beside it.
        if (control->objectName() == u"ComboBox1" && off.right() > 0) {
            QVERIFY(at.right() < m_session->forms.mainControl("btnSetUTC")->x());
            off.setRight(0);
        }
        QVERIFY2(qAbs(off.left()) <= 1 && qAbs(off.top()) <= 1 && qAbs(off.right()) <= 1 &&
                     qAbs(off.bottom()) <= 1,
                 qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(at.width())
                                .arg(at.height())));
        return;
    }
    QVERIFY2(at.width() >= label->sizeHint().width() && at.height() >= label->sizeHint().height(),
             "label cut");
    QWidget *parent = label->parentWidget();
    QVERIFY2(parent->rect().adjusted(1, 1, -1, -1).contains(at), "label outside its group");
    for (QWidget *other : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != label && other->isVisible())
            QVERIFY2(!other->geometry().intersects(at), qPrintable(other->objectName()));
    }
    if (QWidget *field = label->buddy()) {
        QCOMPARE(field->x() - (at.x() + at.width()), 3);
        QVERIFY(qAbs(field->geometry().center().y() - at.center().y()) <= 1);
    }
}

void TestMainWindow::debugButtonPlacesConsole()
{
    TfrmMain &w = *m_session->forms.main;
    w.show();
    w.move(100, 50);
    m_session->forms.clickMain("Button2");
    QVERIFY(m_session->forms.debug->isVisible());
    const QRect main = w.frameGeometry();
    QCOMPARE(m_session->forms.debug->frameGeometry().topLeft(),
             QPoint(main.left() + main.width(), main.top()));
    const QSize size = m_session->forms.debug->size();

    m_session->forms.debug->move(700, 400); // moved away, then hidden: the button brings it back
    m_session->forms.debug->close();
    QVERIFY(!m_session->forms.debug->isVisible());
    m_session->forms.clickMain("Button2");
    QVERIFY(m_session->forms.debug->isVisible());
    QCOMPARE(m_session->forms.debug->frameGeometry().topLeft(),
             QPoint(main.left() + main.width(), main.top()));
    QCOMPARE(m_session->forms.debug->size(), size);
}

// Minimised with its title-bar button, the console comes back with "Debug": there may
// be no taskbar to bring it back from.
void TestMainWindow::debugRestoresMinimisedConsole()
{
    TfrmMain &w = *m_session->forms.main;
    TfrmDebug &console = *m_session->forms.debug;
    w.show();
    w.move(100, 50);
    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowActive(&console));
    console.showMinimized();
    QTRY_COMPARE(console.windowHandle()->windowState(), Qt::WindowMinimized);
    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QTRY_COMPARE(console.windowHandle()->windowState(), Qt::WindowNoState);
    QVERIFY(!console.isMinimized());
    QVERIFY(console.isVisible());
    QTRY_VERIFY(console.isActiveWindow());
    const QRect main = w.frameGeometry();
    QCOMPARE(console.frameGeometry().topLeft(), QPoint(main.left() + main.width(), main.top()));
}

// Beside the main window as declared wherever it fits on the screen; where it would
// stick out at the right, on the other side when there is room there; where it would
// stick out at the bottom, moved up just far enough to be whole.
void TestMainWindow::consoleStaysOnScreen_data()
{
    QTest::addColumn<bool>("nearRight");
    QTest::addColumn<bool>("nearBottom");
    QTest::newRow("room beside") << false << false;
    QTest::newRow("near the right edge") << true << false;
    QTest::newRow("near the bottom") << false << true;
    QTest::newRow("in the lower right corner") << true << true;
}

void TestMainWindow::consoleStaysOnScreen()
{
    QFETCH(bool, nearRight);
    QFETCH(bool, nearBottom);
    TfrmMain &w = *m_session->forms.main;
    TfrmDebug &console = *m_session->forms.debug;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect free = w.screen()->availableGeometry();
    const QSize mainFrame = w.frameGeometry().size();
    w.move(nearRight ? free.right() + 1 - mainFrame.width() - 20 : free.left() + 100,
           nearBottom ? free.bottom() + 1 - 300 : free.top() + 50);
    const QRect main = w.frameGeometry();

    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QCOMPARE(console.size(), QSize(587, 606));
    const QRect shown = console.frameGeometry();
    QVERIFY2(free.contains(shown), qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                                  .arg(shown.x())
                                                  .arg(shown.y())
                                                  .arg(shown.width())
                                                  .arg(shown.height())));
    // Near the right edge there is room left of the main window: it goes there.
    QCOMPARE(shown.left(), nearRight ? main.left() - shown.width() : main.right() + 1);
    QVERIFY(!shown.intersects(main));
    QCOMPARE(shown.top(), nearBottom ? free.bottom() + 1 - shown.height() : main.top());

    // Shown again from there, it does not creep.
    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QCOMPARE(console.frameGeometry(), shown);
}

void TestMainWindow::exitClosesPort()
{
    m_session->forms.main->show();
    m_session->forms.clickMain("Button2");
    m_session->forms.clickMain("Button1");
    QVERIFY(!m_session->forms.main->isVisible());
    QVERIFY(!m_session->forms.serial().active());
}

// Every value of the offset field, picked or typed, is painted whole, its sign
// included: "-10" read as "10" sets the controller's clock 20 hours wrong.
void TestMainWindow::offsetShowsWhole_data()
{
    QTest::addColumn<int>("row"); // picked from the list; -1: typed
    QTest::addColumn<QString>("text");
    for (int row = 0; row < 27; ++row)
        QTest::addRow("picked %d", row - 12) << row << QString::number(row - 12);
    QTest::newRow("typed -12") << -1 << "-12";
    QTest::newRow("typed -3.5") << -1 << "-3.5";
}

void TestMainWindow::offsetShowsWhole()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    TfrmMain &w = *m_session->forms.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *box = m_session->forms.mainControl<QComboBox>("ComboBox1");
    if (row < 0) {
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box->lineEdit(), text);
    } else {
        testsupport::clickComboArrow(box);
        QAbstractItemView *list = box->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        // To the row with the arrow keys: a small screen may not show the whole list.
        for (int at = box->currentIndex(); at != row; at += row > at ? 1 : -1)
            QTest::keyClick(list, row > at ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
    }
    QCOMPARE(box->currentText(), text);
    // Focus elsewhere: no caret in the picture.
    QTest::mouseClick(m_session->forms.mainControl("leQRA"), Qt::LeftButton);
    QTRY_VERIFY(!box->lineEdit()->hasFocus());

    // The ink painted in the field, against the same text painted alone.
    const QImage field = box->lineEdit()->grab().toImage();
    const std::vector<bool> ink = inkColumns(field, field.rect());
    const auto first = std::find(ink.begin(), ink.end(), true);
    const auto last = std::find(ink.rbegin(), ink.rend(), true);
    QVERIFY(first != ink.end());
    const int painted = int(ink.rend() - last) - int(first - ink.begin());
    const qreal ratio = field.devicePixelRatio();
    QImage alone(field.size(), QImage::Format_RGB32);
    alone.setDevicePixelRatio(ratio);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(box->lineEdit()->font());
        p.setPen(Qt::black);
        p.drawText(QRectF(QPointF(4, 0), QSizeF(alone.size()) / ratio),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    const std::vector<bool> whole = inkColumns(alone, alone.rect());
    const int needed = int(whole.rend() - std::find(whole.rbegin(), whole.rend(), true)) -
                       int(std::find(whole.begin(), whole.end(), true) - whole.begin());
    QVERIFY2(first != ink.begin(), "text cut at the field's left edge");
    QVERIFY2(qAbs(painted - needed) <= ratio,
             qPrintable(QStringLiteral("%1 px of ink painted, \"%2\" takes %3")
                            .arg(painted)
                            .arg(text)
                            .arg(needed)));
}

// The field starts at the computer's own offset to UTC, so that "Set time (UTC)"
// sends the true UTC time without a change; daylight saving and half and quarter
// hours count.
void TestMainWindow::offsetStartsAtOwnZone_data()
{
    QTest::addColumn<QByteArray>("zone"); // POSIX TZ: hours WEST of Greenwich
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTC") << QByteArray("UTC0") << "0";
    QTest::newRow("west") << QByteArray("<-10>10") << "-10";
    QTest::newRow("east") << QByteArray("<+09>-9") << "9";
    QTest::newRow("daylight saving all year") << QByteArray("XST-1XDT,J1/0,J365/25") << "2";
    QTest::newRow("half an hour east (India)") << QByteArray("<+0530>-5:30") << "5.5";
    QTest::newRow("half an hour west") << QByteArray("<-0330>3:30") << "-3.5";
    QTest::newRow("three quarters east (Nepal)") << QByteArray("<+0545>-5:45") << "5.75";
    QTest::newRow("thirteen east (New Zealand, summer)") << QByteArray("<+13>-13") << "13";
    QTest::newRow("fourteen east") << QByteArray("<+14>-14") << "14";
}

void TestMainWindow::offsetStartsAtOwnZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, shown);
    const ZoneForTest inZone(zone);
    m_session.reset(); // a fresh start in that zone
    m_session = std::make_unique<Session>();

    auto *box = m_session->forms.mainControl<QComboBox>("ComboBox1");
    QCOMPARE(box->currentText(), shown);
    QCOMPARE(box->currentIndex(), box->findText(shown)); // selected where the list has it
    setClockAndCheck(0);
}

// Sets the controller's clock and checks the time sent: UTC plus minutesFromUtc.
void TestMainWindow::setClockAndCheck(int minutesFromUtc)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(m_session->forms.mainControl("btnSetUTC"), Qt::LeftButton);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QByteArray sent = m_session->pty.receive(16);
    QStringList possible; // the minute may turn during the click
    for (const QDateTime &t : {before, after})
        possible
            << t.addSecs(minutesFromUtc * 60).toString(QStringLiteral("'\\O'yyyyMMddhhmm'\r\n'"));
    QVERIFY2(possible.contains(QString::fromLatin1(sent)), sent.constData());
}

// When the computer's offset changes while the program runs (daylight saving begins
// or ends), the field and the clock follow it; an offset the operator chose stays.
void TestMainWindow::offsetFollowsTheClock_data()
{
    QTest::addColumn<QString>("typed"); // empty: left as it was
    QTest::addColumn<QString>("shown"); // after the change
    QTest::addColumn<int>("minutesFromUtc");
    QTest::newRow("left alone") << QString() << "2" << 0;
    QTest::newRow("chosen by the operator") << "3"
                                            << "3" << -60;
}

void TestMainWindow::offsetFollowsTheClock()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, minutesFromUtc);
    auto zone = std::make_unique<ZoneForTest>("<+01>-1");
    m_session.reset();
    m_session = std::make_unique<Session>();
    auto *box = m_session->forms.mainControl<QComboBox>("ComboBox1");
    QCOMPARE(box->currentText(), QStringLiteral("1"));
    if (!typed.isEmpty()) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, typed);
    }
    zone.reset();
    zone = std::make_unique<ZoneForTest>("<+02>-2"); // summer time begins
    setClockAndCheck(minutesFromUtc);
    QCOMPARE(box->currentText(), shown);
}

// The main window and the console are whole on the screen: the main window at its declared place where
// it fits, else moved the least that makes it whole; the console never larger than
// the screen's free area. (Also run at scale 2 on a small screen.)
void TestMainWindow::windowsFitTheScreen()
{
    TfrmMain &w = *m_session->forms.main;
    TfrmDebug &console = *m_session->forms.debug;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect free = w.screen()->availableGeometry();
    const QRect main = w.frameGeometry();
    QVERIFY2(free.contains(main), qPrintable(QStringLiteral("main window at %1,%2 %3x%4")
                                                 .arg(main.x())
                                                 .arg(main.y())
                                                 .arg(main.width())
                                                 .arg(main.height())));
    if (free.contains(QRect(QPoint(336, 127), main.size())))
        QCOMPARE(main.topLeft(), QPoint(336, 127));
    else
        QVERIFY(main.left() == 336 || main.right() == free.right());
    QWidget *exit = m_session->forms.mainControl("Button1");
    QVERIFY(free.contains(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size())));

    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    const QRect shown = console.frameGeometry();
    QVERIFY2(free.contains(shown), qPrintable(QStringLiteral("console at %1,%2 %3x%4")
                                                  .arg(shown.x())
                                                  .arg(shown.y())
                                                  .arg(shown.width())
                                                  .arg(shown.height())));
    QWidget *close = m_session->forms.consoleControl("Button1");
    QVERIFY(free.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())));
}

// However the console comes back from minimised (the window manager's restore, not
// only "Debug"), it comes back where "Debug" puts it.
void TestMainWindow::restoredConsoleGoesWhereDebugPutsIt()
{
    TfrmMain &w = *m_session->forms.main;
    TfrmDebug &console = *m_session->forms.debug;
    w.show();
    w.move(100, 50);
    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowActive(&console));
    console.showMinimized();
    QTRY_COMPARE(console.windowHandle()->windowState(), Qt::WindowMinimized);
    w.move(150, 80);
    console.windowHandle()->showNormal(); // as from a taskbar
    QTRY_COMPARE(console.windowHandle()->windowState(), Qt::WindowNoState);
    const QRect main = w.frameGeometry();
    QTRY_COMPARE(console.frameGeometry().topLeft(), QPoint(main.left() + main.width(), main.top()));
}

// "Antenna" shows the window; Read asks for the position, the reply moves it, a closed
// port shows "---", and Stop goes out as S like any command, logged, or is refused
// with the notice while the port is closed.
void TestMainWindow::antennaReadsAndStops()
{
    auto &f = m_session->forms;
    f.main->show();
    QTest::mouseClick(f.mainControl("btnAntenna"), Qt::LeftButton);
    QWidget *antenna = f.windows.frmAntenna.get();
    QVERIFY(QTest::qWaitForWindowExposed(antenna));
    QVERIFY(!antenna->frameGeometry().intersects(f.main->frameGeometry()));
    const auto label = [antenna](const char *name) {
        return antenna->findChild<QLabel *>(QLatin1String(name))->text();
    };
    QCOMPARE(label("lblAzimuth"), QStringLiteral("---"));

    QTest::mouseClick(antenna->findChild<QWidget *>(QStringLiteral("btnRead")), Qt::LeftButton);
    QCOMPARE(m_session->pty.receive(4), QByteArray("C2\r\n"));
    m_session->pty.send("AZ=090EL=045\r");
    QTRY_COMPARE(label("lblAzimuth"), QString::fromUtf8("90\u00B0"));
    QCOMPARE(label("lblElevation"), QString::fromUtf8("45\u00B0"));

    f.clickMain("btnOpen"); // Close COM
    QCOMPARE(label("lblAzimuth"), QStringLiteral("---"));
    QCOMPARE(label("lblElevation"), QStringLiteral("---"));
    QTest::mouseClick(antenna->findChild<QWidget *>(QStringLiteral("btnStop")), Qt::LeftButton);
    QCOMPARE(m_session->errors.notices.size(), 1);

    f.clickMain("btnOpen");
    antenna->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(antenna));
    QTest::keyClick(antenna, Qt::Key_Escape);
    QCOMPARE(m_session->pty.receive(3), QByteArray("S\r\n"));
    QCOMPARE(f.log(), QStringLiteral("C2\nAZ=090EL=045\nS\n"));
    QCOMPARE(m_session->errors.messages.join(u'|'), QString());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
