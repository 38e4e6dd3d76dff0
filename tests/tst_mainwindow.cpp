// The main window: every set-up command reaches the controller byte for byte and
// is echoed in the console's log; a command that cannot be sent says so.
#include "link/commandline.h"
#include "testforms.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QXmlStreamReader>
#include <QtTest>

using namespace testsupport;

namespace {

// Room for both windows side by side, as on an operator's screen.
[[maybe_unused]] const bool wideScreen = useOffscreenScreen(1920, 1080);

// Every control's geometry as the main window's layout file declares it.
QList<std::pair<QString, QRect>> declaredGeometries()
{
    QList<std::pair<QString, QRect>> out;
    QFile file(QFINDTESTDATA("../ui/u_frmMain.ui"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    QStringList widgets; // the enclosing widgets, innermost last
    bool inGeometry = false;
    QRect rect;
    while (!xml.atEnd()) {
        xml.readNext();
        const auto name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"widget")
                widgets << xml.attributes().value(QLatin1String("name")).toString();
            else if (name == u"property")
                inGeometry = xml.attributes().value(QLatin1String("name")) == u"geometry";
            else if (inGeometry && name == u"x")
                rect.moveLeft(xml.readElementText().toInt());
            else if (inGeometry && name == u"y")
                rect.moveTop(xml.readElementText().toInt());
            else if (inGeometry && name == u"width")
                rect.setWidth(xml.readElementText().toInt());
            else if (inGeometry && name == u"height")
                rect.setHeight(xml.readElementText().toInt());
        } else if (xml.isEndElement()) {
            if (name == u"widget")
                widgets.removeLast();
            else if (name == u"property" && inGeometry && widgets.size() > 1)
                out.append({widgets.last(), rect});
            if (name == u"property")
                inGeometry = false;
        }
    }
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void clockCommand();
    void invalidOffsetSendsNothing();
    void closedPortSendsNothing();
    void declaredLayout();
    void declaredPositions_data();
    void declaredPositions();
    void debugButtonPlacesConsole();
    void debugRestoresMinimisedConsole();
    void consoleStaysOnScreen_data();
    void consoleStaysOnScreen();
    void exitClosesPort();

private:
    TempConfigHome m_home;
    std::unique_ptr<Session> m_session;
};

void TestMainWindow::init()
{
    m_session = std::make_unique<Session>();
    QVERIFY(m_session->forms.serial().active());
}

void TestMainWindow::cleanup()
{
    m_session.reset();
}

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

void TestMainWindow::clockCommand()
{
    m_session->forms.mainControl<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("-3"));
    const QDateTime before = QDateTime::currentDateTime();
    m_session->forms.clickMain("btnSetUTC");
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray sent = m_session->pty.receive(16);
    QCOMPARE(sent.size(), 16);
    QStringList possible;
    for (const QDateTime &t : {before, after})
        possible << QStringLiteral("\\O") +
                        pivotrix::clockText(t.date(), t.time(), QStringLiteral("-3"));
    QVERIFY2(possible.contains(QString::fromLatin1(sent.chopped(2))), sent.constData());
    QVERIFY(sent.endsWith("\r\n"));
}

void TestMainWindow::invalidOffsetSendsNothing()
{
    m_session->forms.mainControl<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("1 "));
    m_session->forms.clickMain("btnSetUTC");
    QCOMPARE(m_session->errors.messages,
             QStringList{QStringLiteral("\"1 \" is an invalid integer")});
    QTest::qWait(50);
    QCOMPARE(m_session->pty.drain(), QByteArray());
    QCOMPARE(m_session->forms.log(), QString());
}

void TestMainWindow::closedPortSendsNothing()
{
    m_session->forms.clickMain("btnOpen");
    QCOMPARE(m_session->forms.mainControl<QPushButton>("btnOpen")->text(),
             QStringLiteral("Open COM"));
    const char *buttons[] = {"btnGetFW", "btnInitEEPROM", "btnSaveEEPROM", "btnSetQRA",
                             "Button3",  "Button4",       "btnSetUTC"};
    for (const char *b : buttons)
        m_session->forms.clickMain(b);
    QCOMPARE(m_session->errors.notices.size(), int(std::size(buttons)));
    for (const QString &m : std::as_const(m_session->errors.notices))
        QCOMPARE(m, m_session->errors.notices.first());
    QVERIFY(m_session->errors.notices.first().contains(QLatin1String("not open")));
    QVERIFY(m_session->errors.messages.isEmpty());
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
    QCOMPARE(offset->currentText(), QStringLiteral("1"));
    QCOMPARE(offset->count(), 25);
    QCOMPARE(offset->itemText(0), QStringLiteral("-12"));
    QVERIFY(offset->isEditable());

    const QStringList order{"btnGetFW",      "Button2", "btnOpen",   "btnComSetup",   "btnSetUTC",
                            "btnInitEEPROM", "leQRA",   "btnSetQRA", "btnSaveEEPROM", "leAz",
                            "Button3",       "leEl",    "Button4",   "ComboBox1",     "Button1"};
    QWidget *at = m_session->forms.mainControl(order.first().toLatin1().constData());
    for (const QString &next : order.mid(1)) {
        at = at->nextInFocusChain();
        while (at->focusPolicy() == Qt::NoFocus || !at->isVisible() ||
               at->objectName().startsWith(QLatin1String("qt_")) || at->objectName().isEmpty())
            at = at->nextInFocusChain();
        QCOMPARE(at->objectName(), next);
    }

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
    QTest::addColumn<QRect>("declared");
    const auto geometries = declaredGeometries();
    QVERIFY(geometries.size() > 15);
    for (const auto &[name, rect] : geometries)
        QTest::newRow(qPrintable(name)) << rect;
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
        const QMargins off(at.left() - declared.left(), at.top() - declared.top(),
                           at.right() - declared.right(), at.bottom() - declared.bottom());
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
// stick out, moved back just far enough to be whole.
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
    QCOMPARE(shown.left(), nearRight ? free.right() + 1 - shown.width() : main.right() + 1);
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

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
