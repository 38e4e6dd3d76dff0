// hamlib's rotctl steering the simulated controller through the program's own windows:
// the requests become the controller's commands on the one line, the console logs
// them with the replies, and what the controller cannot do is refused.
#include "testforms.h"
#include "testsupport.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr int Patience = 20000; // ms; bounds every wait, asserts no speed

} // namespace

class TestShareSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rotctlTurnsTheAntenna();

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
    QVERIFY(f.serial().active());
    f.windows.startSharing(QStringLiteral("127.0.0.1:0"));
    m_where = QStringLiteral("127.0.0.1:%1").arg(f.windows.shareServer.port());
    QCOMPARE(rotctl({"p"}), QByteArray("180.00\n45.00\n"));
    QVERIFY(f.log().contains(QLatin1String("C2\nAZ=180EL=045\n")));

    int code = -1;
    QCOMPARE(rotctl({"P", "200.4", "30.6"}, &code), QByteArray());
    QCOMPARE(code, 0);
    QVERIFY(f.log().contains(QLatin1String("W200 031\n")));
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
    // The tracker's readings are the operator's too.
    QCOMPARE(f.windows.frmAntenna->findChild<QLabel *>(QStringLiteral("lblAzimuth"))->text(),
             QString::number(got.split('\n')[0].toDouble()) + u'\u00B0');

    QCOMPARE(rotctl({"S"}, &code), QByteArray());
    QCOMPARE(code, 0);
    // S is done once sent; the controller's empty line follows.
    QTRY_VERIFY_WITH_TIMEOUT(f.log().endsWith(QLatin1String("S\n\n")), Patience);
    const qsizetype logged = f.log().size();
    rotctl({"K"}, &code);
    QVERIFY(code != 0);
    QCOMPARE(f.log().size(), logged); // nothing sent: the controller has no park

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
    QVERIFY(f.log().contains(QLatin1String("W100 010\n")));
    QVERIFY(f.log().contains(QLatin1String("W110 010\n")));
    QCOMPARE(f.windows.shareQueue.pending(), 0);

    // A closed port: the tracker gets an error code, the operator no dialog.
    f.clickMain("btnOpen");
    QVERIFY(!f.serial().active());
    rotctl({"p"}, &code);
    QVERIFY(code != 0);
    QCOMPARE(errors.messages, QStringList());
    QCOMPARE(errors.notices, QStringList());
}

QTEST_MAIN(TestShareSim)
#include "tst_sharesim.moc"
