// hamlib's rotctl steering the simulated controller through the share server: the
// requests become the controller's commands on the one line, the replies come back
// through the log. The conversation here is a small stand-in (the serial link, the
// line assembler, the log text) that logs what is sent as the program's log does.
#include "link/commandline.h"
#include "link/lineassembler.h"
#include "link/logtext.h"
#include "link/seriallink.h"
#include "link/shareserver.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

using namespace pivotrix;

namespace {

constexpr int Patience = 20000; // ms; bounds every wait, asserts no speed

struct Conversation
{
    SerialLink link;
    LineAssembler assembler;
    QString log;
    ShareQueue queue{[this](const QByteArray &command) {
        const QString line = QString::fromLatin1(command);
        log += line + u'\n';
        link.write(commandLine(line).toUtf8());
    }};

    Conversation()
    {
        QObject::connect(&link, &SerialLink::OnRxData, [this] {
            const QString lines = feedForLog(assembler, link.readWaiting(SerialLink::ReadChunk));
            log += lines;
            queue.onLinesLogged(lines);
        });
    }
};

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

    QProcess m_sim;
    QString m_rotctl;
    QString m_where;
};

void TestShareSim::initTestCase()
{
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
    Conversation c;
    c.link.setDevice(pty);
    c.link.setActive(true);
    ShareServer server(c.queue);
    server.listen({QHostAddress::LocalHost, 0});
    m_where = QStringLiteral("127.0.0.1:%1").arg(server.port());

    QCOMPARE(rotctl({"p"}), QByteArray("180.00\n45.00\n"));
    QVERIFY(c.log.contains(QLatin1String("C2\nAZ=180EL=045\n")));

    int code = -1;
    QCOMPARE(rotctl({"P", "200.4", "30.6"}, &code), QByteArray());
    QCOMPARE(code, 0);
    QVERIFY(c.log.contains(QLatin1String("W200 031\n")));
    // The turn takes a fraction of a second at this speed; allow far more.
    QByteArray got;
    for (int tries = 0; tries < 100; ++tries) {
        got = rotctl({"p"});
        if (got == "200.00\n31.00\n")
            break;
        QTest::qWait(50);
    }
    QCOMPARE(got, QByteArray("200.00\n31.00\n"));

    QCOMPARE(rotctl({"S"}, &code), QByteArray());
    QCOMPARE(code, 0);
    // S is done once sent; the controller's empty line follows.
    QTRY_VERIFY_WITH_TIMEOUT(c.log.endsWith(QLatin1String("S\n\n")), Patience);
    const qsizetype logged = c.log.size();
    rotctl({"K"}, &code);
    QVERIFY(code != 0);
    QCOMPARE(c.log.size(), logged); // nothing sent: the controller has no park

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
    QVERIFY(c.log.contains(QLatin1String("W100 010\n")));
    QVERIFY(c.log.contains(QLatin1String("W110 010\n")));
    QCOMPARE(c.queue.pending(), 0);
}

QTEST_GUILESS_MAIN(TestShareSim)
#include "tst_sharesim.moc"
