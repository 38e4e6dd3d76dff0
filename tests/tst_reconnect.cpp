// A station that stays connected: a port whose device goes away is opened again by
// itself when the device is back, by the name the operator chose, with nobody asked
// to click; only a lost device is, and trackers stay connected through the gap.
#include "link/sessionrecord.h"
#include "testforms.h"
#include "testsupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int Patience = 20000; // ms; bounds every wait, asserts no speed

// A stable name, as /dev/serial/by-id gives one: a symbolic link that the test points
// at a device, takes away and makes again, as udev does with an adapter.
class StableName
{
public:
    QString path() const { return m_dir.filePath(QStringLiteral("usb-Rotor_Box_A5-if00")); }
    void pointAt(const QString &device)
    {
        remove();
        QVERIFY(QFile::link(device, path()));
    }
    void remove() { QFile::remove(path()); }

private:
    QTemporaryDir m_dir;
};

const QString When = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");

bool hasLine(const QString &log, const QString &pattern)
{
    return QRegularExpression(QStringLiteral("(^|\\n)") + pattern + QStringLiteral("\\n"))
        .match(log)
        .hasMatch();
}

QString lostNote(const QString &device)
{
    return QStringLiteral("--- %1 went away at %2; waiting for it to come back ---")
        .arg(QRegularExpression::escape(device), When);
}

QString backNote(const QString &device)
{
    return QStringLiteral("--- %1 is back at %2, after \\d+ s away \\(since %2\\); the port is "
                          "open again ---")
        .arg(QRegularExpression::escape(device), When);
}

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void init();
    void cleanup() { m_forms.reset(); }
    void stableNameComesBackOnAnotherDevice();
    void restartedSimulatorIsReopened();
    void onlyALostDeviceIsReopened_data();
    void onlyALostDeviceIsReopened();
    void trackerStaysConnectedThroughTheGap();
    void lostDuringASend();

private:
    QString text(const char *name) const;
    void click(const char *name) const;
    QStringList records() const;

    std::unique_ptr<TempConfigHome> m_home;
    std::unique_ptr<Forms> m_forms;
};

void TestReconnect::init()
{
    m_forms.reset();
    m_home = std::make_unique<TempConfigHome>();
}

QString TestReconnect::text(const char *name) const
{
    if (auto *label = m_forms->main->findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    if (auto *button = m_forms->main->findChild<QPushButton *>(QLatin1String(name)))
        return button->text();
    return m_forms->windows.frmAntenna->findChild<QLabel *>(QLatin1String(name))->text();
}

void TestReconnect::click(const char *name) const
{
    QTest::mouseClick(m_forms->mainControl(name), Qt::LeftButton);
}

QStringList TestReconnect::records() const
{
    return QDir(pivotrix::recordFolder()).entryList(QDir::Files, QDir::Name);
}

// An adapter unplugged: its node and its stable name go; plugged in again, the name
// comes back pointing at another node. Meanwhile the windows say what they wait for,
// and the log notes the gap.
void TestReconnect::stableNameComesBackOnAnotherDevice()
{
    ErrorLog errors;
    m_forms = std::make_unique<Forms>();
    StableName name;
    auto first = std::make_unique<Pty>();
    Pty second; // made now, so that it is another node than the first
    name.pointAt(first->slavePath());
    m_forms->serial().setDevice(name.path());
    m_forms->windows.frmAntenna->show();
    click("btnOpen");
    QVERIFY(m_forms->serial().active());
    QCOMPARE(text("lblWhy"), QStringLiteral("No reading yet: press Read."));
    first->send("AZ=123\r");
    QTRY_COMPARE(text("lblAzimuth"), QString::fromUtf8("123°"));
    QVERIFY(!m_forms->windows.frmAntenna->findChild<QLabel *>("lblWhy")->isVisible());

    // The name goes first: a hang-up frees the node's number for the next pseudo-terminal
    // made on this machine, which a name left behind would lead the windows to.
    name.remove();
    first->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!m_forms->serial().active(), Patience);
    const QString waiting = QStringLiteral("Waiting for %1 to come back").arg(name.path());
    QCOMPARE(text("btnOpen"), QStringLiteral("Close COM"));
    QCOMPARE(text("lblPortState"), waiting);
    QCOMPARE(text("lblAzimuth"), QStringLiteral("---"));
    QCOMPARE(text("lblWhy"), waiting);
    QVERIFY2(hasLine(m_forms->log(), lostNote(name.path())), qPrintable(m_forms->log()));
    // A command meanwhile is refused plainly, saying why.
    click("btnGetFW");
    QCOMPARE(errors.notices.size(), 1);
    QVERIFY2(errors.notices.first().startsWith(
                 name.path() + QStringLiteral(" is away, so the command was not sent")),
             qPrintable(errors.notices.first()));

    name.pointAt(second.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->serial().active(), Patience);
    QCOMPARE(text("btnOpen"), QStringLiteral("Close COM"));
    QCOMPARE(text("lblPortState"), QString());
    QVERIFY2(hasLine(m_forms->log(), backNote(name.path())), qPrintable(m_forms->log()));
    click("btnGetFW");
    QCOMPARE(second.receive(6), QByteArray("\\?CV\r\n"));
    // Each opening has its record; the new one starts with the note of the gap.
    QCOMPARE(records().size(), 2);
    QFile last(m_forms->windows.record->currentPath());
    QVERIFY(last.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(last.readAll());
    // After the record's header and the port's opening: the note (without the log's
    // dashes) as an event, then the command.
    const QString note = backNote(name.path()).mid(4).chopped(4);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^(?:#[^\\n]*\\n)+[^\\n]* \\* \\[event\\] port [^\\n]* "
                                          "opened\\n[^\\n]* \\* \\[event\\] ") +
                           note + QStringLiteral("\\n[^\\n]* > \\[operator\\] \\\\\\?CV\\n$"))
            .match(recorded)
            .hasMatch(),
        qPrintable(recorded));
    QCOMPARE(errors.messages, QStringList()); // nothing waited for a click
}

// The simulator killed and started again on the same path reconnects without a click.
void TestReconnect::restartedSimulatorIsReopened()
{
    const QString sim = qEnvironmentVariable("PIVOTRIX_SIM");
    if (sim.isEmpty())
        QSKIP("PIVOTRIX_SIM names no simulator");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("controller"));
    const auto start = [&](QProcess &p) {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(sim, {QStringLiteral("--link"), path});
        return p.waitForStarted() && p.waitForReadyRead(Patience);
    };
    ErrorLog errors;
    m_forms = std::make_unique<Forms>();
    QProcess first;
    QVERIFY(start(first));
    m_forms->serial().setDevice(path);
    click("btnOpen");
    QVERIFY(m_forms->serial().active());
    click("btnGetFW");
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->log().contains(QLatin1String("OKCV")), Patience);

    QFile::remove(path); // the name first, as above: the simulator's death frees the node
    first.kill();
    QVERIFY(first.waitForFinished(Patience));
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->conversation.waitingForDevice(), Patience);
    QProcess second;
    QVERIFY(start(second));
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->serial().active(), Patience);
    click("btnGetFW");
    QTRY_COMPARE_WITH_TIMEOUT(m_forms->log().count(QLatin1String("\\!OKCV")), 2, Patience);
    QCOMPARE(errors.messages, QStringList());
    second.closeWriteChannel();
    second.terminate();
    QVERIFY(second.waitForFinished(Patience));
}

// Whatever the operator closed, changed or never got open stays closed when the device
// is (back) there; so does a lost one with the reopen switched off.
void TestReconnect::onlyALostDeviceIsReopened_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("told");
    QTest::newRow("Close COM") << "close"
                               << "";
    QTest::newRow("a first open that failed") << "failed open"
                                              << "Could not open device ";
    QTest::newRow("Close COM while waiting") << "stop waiting"
                                             << "";
    QTest::newRow("OK in Setup COM while waiting") << "setup"
                                                   << "";
    QTest::newRow("Reconnect=false") << "switched off"
                                     << "The device ";
}

void TestReconnect::onlyALostDeviceIsReopened()
{
    QFETCH(QString, how);
    QFETCH(QString, told);
    if (how == QLatin1String("switched off")) {
        QDir().mkpath(QFileInfo(m_home->settingsFile()).absolutePath());
        QFile f(m_home->settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Link]\nReconnect = False\n");
    }
    ErrorLog errors;
    m_forms = std::make_unique<Forms>();
    StableName name;
    auto first = std::make_unique<Pty>();
    m_forms->serial().setDevice(name.path());
    if (how != QLatin1String("failed open")) {
        name.pointAt(first->slavePath());
        click("btnOpen");
        QVERIFY(m_forms->serial().active());
    }
    if (how == QLatin1String("close") || how == QLatin1String("failed open")) {
        click("btnOpen");
    } else {
        name.remove(); // first, as above
        first->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!m_forms->serial().active(), Patience);
    }
    if (how == QLatin1String("stop waiting")) {
        QCOMPARE(text("btnOpen"), QStringLiteral("Close COM"));
        click("btnOpen");
        QVERIFY(hasLine(m_forms->log(),
                        QStringLiteral("--- Stopped waiting for %1 at %2, after \\d+ s ---")
                            .arg(QRegularExpression::escape(name.path()), When)));
    } else if (how == QLatin1String("setup")) {
        onNextModal([](QWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
        click("btnComSetup");
    }
    QCOMPARE(text("btnOpen"), QStringLiteral("Open COM"));
    QCOMPARE(text("lblPortState"), QString());
    QCOMPARE(text("lblWhy"), QStringLiteral("The port is closed."));
    QTRY_COMPARE(errors.messages.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(errors.messages.first().startsWith(told), qPrintable(errors.messages.first()));

    Pty second;
    name.pointAt(second.slavePath());
    // Long past the moment a reopen follows the device's return.
    QTest::qWait(1500);
    QVERIFY(!m_forms->serial().active());
    QCOMPARE(text("btnOpen"), QStringLiteral("Open COM"));
    QVERIFY(!m_forms->conversation.waitingForDevice());
}

// A tracker's connection stays open through the gap: its requests get an error at
// once while the device is away (also one sent just before it went), and positions
// again afterwards, on the same connection.
void TestReconnect::trackerStaysConnectedThroughTheGap()
{
    ErrorLog errors;
    m_forms = std::make_unique<Forms>();
    StableName name;
    auto first = std::make_unique<Pty>();
    name.pointAt(first->slavePath());
    m_forms->serial().setDevice(name.path());
    click("btnOpen");
    m_forms->windows.startSharing(QStringLiteral("127.0.0.1:0"));
    // Far beyond the test's patience: an error that comes is not the reply's time-out.
    m_forms->windows.shareQueue.setReplyTimeout(std::chrono::minutes(10));
    QTcpSocket tracker;
    QByteArray got;
    connect(&tracker, &QTcpSocket::readyRead, this, [&] { got += tracker.readAll(); });
    tracker.connectToHost(QHostAddress::LocalHost, m_forms->windows.shareServer.port());
    QVERIFY(tracker.waitForConnected(Patience));
    const auto ask = [&](const QByteArray &reply, Pty *controller, const QByteArray &answer) {
        got.clear();
        tracker.write("p\n");
        if (controller) {
            QCOMPARE(controller->receive(4, std::chrono::milliseconds(Patience)),
                     QByteArray("C2\r\n"));
            if (!answer.isEmpty())
                controller->send(answer);
            else
                controller->hangUp(); // gone before it answers
        }
        QTRY_COMPARE_WITH_TIMEOUT(got, reply, Patience);
    };

    ask("123.00\n45.00\n", first.get(), "AZ=123EL=045\r");
    name.remove(); // before the hang-up, as above
    ask("RPRT -6\n", first.get(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->conversation.waitingForDevice(), Patience);
    ask("RPRT -6\n", nullptr, QByteArray());
    QCOMPARE(tracker.state(), QAbstractSocket::ConnectedState);

    Pty second;
    name.pointAt(second.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->serial().active(), Patience);
    ask("90.00\n10.00\n", &second, "AZ=090EL=010\r");
    QCOMPARE(m_forms->windows.shareServer.clientCount(), 1);
    QCOMPARE(errors.messages, QStringList());
}

// The device goes while a command is being sent: the operator learns that the command
// was lost and that the port comes back by itself, in a plain notice.
void TestReconnect::lostDuringASend()
{
    ErrorLog errors;
    m_forms = std::make_unique<Forms>();
    StableName name;
    Pty pty;
    name.pointAt(pty.slavePath());
    m_forms->serial().setDevice(name.path());
    click("btnOpen");
    std::thread unplug([&] {
        ::usleep(300 * 1000);
        name.remove(); // before the hang-up, as above
        pty.hangUp();
    });
    auto *entry = m_forms->consoleControl<QLineEdit>("Edit1");
    entry->setText(QString(256 * 1024, u'x')); // more than the terminal buffers
    m_forms->clickConsole("Button3");
    unplug.join();
    QTRY_VERIFY_WITH_TIMEOUT(m_forms->conversation.waitingForDevice(), Patience);
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(errors.notices.size(), 1);
    QVERIFY2(
        errors.notices.first().startsWith(
            name.path() + QStringLiteral(" went away, so the command was not sent completely")),
        qPrintable(errors.notices.first()));
    QCOMPARE(text("btnOpen"), QStringLiteral("Close COM"));
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
