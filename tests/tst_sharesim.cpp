// hamlib's rotctl steering the simulated controller through the program's own windows:
// the requests become the controller's commands on the one line, the console logs
// them with the replies, and what the controller cannot do is refused.
#include "testforms.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr int Patience = 20000; // ms; bounds every wait, asserts no speed

// The log without the trackers' marks ("[127.0.0.1:40122] C2" reads "C2").
QString unmarked(const QString &log)
{
    QString out = log;
    out.remove(QRegularExpression(QStringLiteral("^\\[127\\.0\\.0\\.1:\\d+\\] "),
                                  QRegularExpression::MultilineOption));
    return out;
}

// A simulated controller of its own, on a pseudo-terminal whose path it printed.
struct Sim
{
    QProcess process;
    QString pty;
    bool start(const QStringList &arguments)
    {
        process.setProgram(qEnvironmentVariable("PIVOTRIX_SIM"));
        process.setArguments(QStringList{QStringLiteral("--exit-on-eof")} + arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && waited.elapsed() < Patience)
            process.waitForReadyRead(100);
        pty = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !pty.isEmpty();
    }
    ~Sim()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(Patience))
            process.kill();
    }
};

// What a server answers to one request: everything until it has been quiet a while.
QByteArray ask(QTcpSocket &socket, const QByteArray &request)
{
    socket.readAll();
    socket.write(request);
    QByteArray got;
    QElapsedTimer quiet;
    QElapsedTimer total;
    total.start();
    quiet.start();
    while (total.elapsed() < Patience && (got.isEmpty() || quiet.elapsed() < 300)) {
        QTest::qWait(10);
        const QByteArray more = socket.readAll();
        if (!more.isEmpty()) {
            got += more;
            quiet.restart();
        }
    }
    return got;
}

} // namespace

class TestShareSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rotctlTurnsTheAntenna();
    void sameBytesAsRotctld();
    void trackersAzimuths();

private:
    // What rotctl prints for the commands; its exit code in *exitCode.
    QByteArray rotctl(const QStringList &commands, int *exitCode = nullptr);

    TempConfigHome m_home;
    QProcess m_sim;
    QString m_rotctl;
    QString m_where;
};

void TestShareSim::initTestCase()
{
    failOnConnectWarnings();
    m_rotctl = QStandardPaths::findExecutable(QStringLiteral("rotctl"));
    if (m_rotctl.isEmpty())
        QSKIP("rotctl (hamlib) is not installed");
    m_sim.setProgram(qEnvironmentVariable("PIVOTRIX_SIM"));
    m_sim.setArguments(
        {QStringLiteral("--exit-on-eof"), QStringLiteral("--speed"), QStringLiteral("1000")});
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start();
    QVERIFY(m_sim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.canReadLine(), Patience);
}

void TestShareSim::cleanupTestCase()
{
    if (m_sim.state() == QProcess::NotRunning)
        return;
    m_sim.closeWriteChannel();
    QVERIFY(m_sim.waitForFinished(Patience));
}

QByteArray TestShareSim::rotctl(const QStringList &commands, int *exitCode)
{
    QProcess p;
    p.start(m_rotctl, QStringList{"-m", "2", "-r", m_where} + commands);
    QSignalSpy done(&p, &QProcess::finished);
    if (p.state() != QProcess::NotRunning && !done.wait(Patience))
        return "(rotctl did not finish)";
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

void TestShareSim::rotctlTurnsTheAntenna()
{
    const QString pty = QString::fromLocal8Bit(m_sim.readLine()).trimmed();
    ErrorLog errors;
    Forms f;
    f.serial().setDevice(pty);
    f.clickMain("btnOpen");
    QVERIFY2(f.serial().active(),
             qPrintable(pty + QStringLiteral(": ") + errors.messages.join(u'\n')));
    // The operator asks to see the trackers' lines, marked with who asked.
    QTest::mouseClick(f.consoleControl("chkTrackers"), Qt::LeftButton);
    f.windows.startSharing(QStringLiteral("127.0.0.1:0"));
    m_where = QStringLiteral("127.0.0.1:%1").arg(f.windows.shareServer.port());
    QCOMPARE(rotctl({"p"}), QByteArray("180.00\n45.00\n"));
    QVERIFY2(QRegularExpression(QStringLiteral("\\[127\\.0\\.0\\.1:(\\d+)\\] C2\\n"
                                               "\\[127\\.0\\.0\\.1:\\1\\] AZ=180EL=045\\n"))
                 .match(f.log())
                 .hasMatch(),
             qPrintable(f.log()));

    int code = -1;
    QCOMPARE(rotctl({"P", "200.4", "30.6"}, &code), QByteArray());
    QCOMPARE(code, 0);
    QVERIFY(unmarked(f.log()).contains(QLatin1String("W200 031\n")));
    // The turn takes a fraction of a second at this speed; allow far more. The
    // controller reads its position off the pots, which may tell a degree short.
    const auto near = [](const QByteArray &reply, double az, double el) {
        const QList<QByteArray> v = reply.split('\n');
        return v.size() == 3 && std::abs(v[0].toDouble() - az) <= 1 &&
               std::abs(v[1].toDouble() - el) <= 1;
    };
    QByteArray got;
    for (int tries = 0; tries < 100; ++tries) {
        got = rotctl({"p"});
        if (near(got, 200, 31))
            break;
        QTest::qWait(50);
    }
    QVERIFY2(near(got, 200, 31), got.constData());
    // The tracker's readings are the operator's too, in the Antenna window once opened.
    f.clickMain("btnAntenna");
    QVERIFY(QTest::qWaitForWindowExposed(f.windows.frmAntenna.get()));
    QCOMPARE(f.windows.frmAntenna->findChild<QLabel *>(QStringLiteral("lblAzimuth"))->text(),
             QString::number(got.split('\n')[0].toDouble()) + u'\u00B0');

    QCOMPARE(rotctl({"S"}, &code), QByteArray());
    QCOMPARE(code, 0);
    // S is done once sent; the controller's empty line follows, the tracker's too,
    // unless the note of its leaving came first.
    const QRegularExpression stopped(QStringLiteral(
        "\\] S\\n(\\[127\\.0\\.0\\.1:\\d+\\] \\n|--- Tracker [^\\n]* left ---\\n\\n)"));
    QTRY_VERIFY2_WITH_TIMEOUT(stopped.match(f.log()).hasMatch(), qPrintable(f.log().right(300)),
                              Patience);
    const qsizetype logged = f.log().size();
    rotctl({"K"}, &code);
    QVERIFY(code != 0);
    // Nothing sent, the controller has no park: only the tracker's coming and going.
    for (const QString &line : f.log().mid(logged).split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(u"--- Tracker 127.0.0.1:"), qPrintable(line));

    // Two at once, each reading and setting: every request gets its own answer.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const char *az : {"100", "110"}) {
        auto p = std::make_unique<QProcess>();
        p->start(m_rotctl, {"-m", "2", "-r", m_where, "p", "P", az, "10", "p"});
        runs.push_back(std::move(p));
    }
    for (auto &p : runs) {
        QSignalSpy done(p.get(), &QProcess::finished);
        QVERIFY(p->state() == QProcess::NotRunning || done.wait(Patience));
        QCOMPARE(p->exitCode(), 0);
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        QCOMPARE(lines.size(), 5); // two positions, and the end
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            lines[i].toDouble(&ok);
            QVERIFY2(ok, lines[i].constData());
        }
    }
    QVERIFY(unmarked(f.log()).contains(QLatin1String("W100 010\n")));
    QVERIFY(unmarked(f.log()).contains(QLatin1String("W110 010\n")));
    QCOMPARE(f.windows.shareQueue.pending(), 0);

    // A closed port: the tracker gets an error code, the operator no dialog.
    f.clickMain("btnOpen");
    QVERIFY(!f.serial().active());
    rotctl({"p"}, &code);
    QVERIFY(code != 0);
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(errors.notices, QStringList());
}

// The same requests to hamlib's rotctld -m 603 on one simulated controller and to
// Pivotrix on another, both at rest where they start: the same bytes come back.
void TestShareSim::sameBytesAsRotctld()
{
    const QString rotctld = QStandardPaths::findExecutable(QStringLiteral("rotctld"));
    if (rotctld.isEmpty())
        QSKIP("rotctld (hamlib) is not installed");
    Sim theirs;
    Sim ours;
    QVERIFY(theirs.start({}));
    QVERIFY(ours.start({}));

    QTcpServer probe; // a free port for rotctld
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(probe.serverPort());
    probe.close();
    QProcess daemon;
    daemon.start(rotctld, {"-m", "603", "-r", theirs.pty, "-T", "127.0.0.1", "-t", port});
    QVERIFY(daemon.waitForStarted());
    const auto stop = qScopeGuard([&daemon] {
        daemon.terminate();
        if (!daemon.waitForFinished(Patience))
            daemon.kill();
    });
    QTcpSocket hamlib;
    for (int tries = 0; tries < 100 && hamlib.state() != QAbstractSocket::ConnectedState; ++tries) {
        hamlib.connectToHost(QHostAddress::LocalHost, port.toUShort());
        if (!hamlib.waitForConnected(200)) {
            hamlib.abort();
            QTest::qWait(100);
        }
    }
    QCOMPARE(hamlib.state(), QAbstractSocket::ConnectedState);

    ErrorLog errors;
    Forms f;
    f.serial().setDevice(ours.pty);
    f.clickMain("btnOpen");
    QVERIFY(f.serial().active());
    // rotctld knows a GS-232B rotator turns 450 degrees; Pivotrix learns it from \J.
    f.consoleControl<QLineEdit>("Edit1")->setFocus();
    QTest::keyClicks(f.consoleControl("Edit1"), QStringLiteral("\\J"));
    QTest::mouseClick(f.consoleControl("Button3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(u"Azimuth rotation capability is 450"), Patience);
    f.windows.startSharing(QStringLiteral("127.0.0.1:0"));
    QTcpSocket pivotrix;
    pivotrix.connectToHost(QHostAddress::LocalHost, f.windows.shareServer.port());
    QTRY_COMPARE_WITH_TIMEOUT(pivotrix.state(), QAbstractSocket::ConnectedState, Patience);

    for (const QByteArray request :
         {"\\dump_state\n", "+\\dump_state\n", "p\n", "+p\n", ";p\n", "|\\get_pos\n", "pp\n",
          "p p\n", "p\r", "p\r\n", "S\n", "+S\n", ";\\stop\n", "K p\n", "P 180 45\n", "+P 180 45\n",
          "p P 180 45 p\n"}) {
        const QByteArray expected = ask(hamlib, request);
        QVERIFY2(!expected.isEmpty(), request.constData());
        QCOMPARE(ask(pivotrix, request), expected);
    }
    QCOMPARE(errors.messages, QStringList());
}

// gpredict's two azimuth modes and a 450-degree rotator's overlap turn the antenna.
void TestShareSim::trackersAzimuths()
{
    Sim sim;
    QVERIFY(sim.start({QStringLiteral("--speed"), QStringLiteral("1000")}));
    ErrorLog errors;
    Forms f;
    f.serial().setDevice(sim.pty);
    f.clickMain("btnOpen");
    QVERIFY(f.serial().active());
    f.windows.startSharing(QStringLiteral("127.0.0.1:0"));
    m_where = QStringLiteral("127.0.0.1:%1").arg(f.windows.shareServer.port());
    const auto turnsTo = [this](double az) {
        QByteArray got;
        for (int tries = 0; tries < 100; ++tries) {
            got = rotctl({"p"});
            if (std::abs(got.split('\n')[0].toDouble() - az) <= 1)
                return true;
            QTest::qWait(50);
        }
        qWarning("the antenna reads %s", got.constData());
        return false;
    };

    int code = -1;
    rotctl({"P", "-10", "0"}, &code); // -180 to 180
    QCOMPARE(code, 0);
    QVERIFY(turnsTo(350));
    rotctl({"P", "200", "0"}, &code); // 0 to 360
    QCOMPARE(code, 0);
    QVERIFY(turnsTo(200));
    // Past 360 only once the controller has said it turns that far.
    rotctl({"P", "400", "0"}, &code);
    QVERIFY(code != 0);
    f.consoleControl<QLineEdit>("Edit1")->setFocus();
    QTest::keyClicks(f.consoleControl("Edit1"), QStringLiteral("\\J"));
    QTest::mouseClick(f.consoleControl("Button3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(u"Azimuth rotation capability is 450"), Patience);
    rotctl({"P", "400", "0"}, &code);
    QCOMPARE(code, 0);
    QVERIFY(turnsTo(40));
    // In the overlap, not back round at 40: the raw reading is past a full turn.
    QTest::keyClicks(f.consoleControl("Edit1"), QStringLiteral("\\?AZ"));
    QTest::mouseClick(f.consoleControl("Button3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.windows.reader.position().rawAzimuth &&
                                 std::abs(*f.windows.reader.position().rawAzimuth - 400) <= 1,
                             Patience);
    QVERIFY(f.windows.reader.position().pastFullTurn);
    QCOMPARE(errors.messages, QStringList());
}

QTEST_MAIN(TestShareSim)
#include "tst_sharesim.moc"
