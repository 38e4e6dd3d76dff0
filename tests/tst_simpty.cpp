// The simulator program on a real pseudo-terminal, opened like a serial port.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int WaitMs = 10000;

// Ends the simulator, if still running, when the test is done with it.
class SimProcess : public QProcess
{
public:
    ~SimProcess() override
    {
        if (state() == NotRunning)
            return;
        closeWriteChannel();
        if (!waitForFinished(WaitMs)) {
            kill();
            waitForFinished(WaitMs);
        }
    }
};

// Starts the simulator and returns its terminal's path (empty on failure). It always
// gets --exit-on-eof, so it also ends when this test dies without cleaning up.
QString startSim(QProcess &process, const QStringList &args = {})
{
    process.setProgram(qEnvironmentVariable("PIVOTRIX_SIM"));
    process.setArguments(QStringList{QStringLiteral("--exit-on-eof")} + args);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    while (!process.canReadLine() && process.waitForReadyRead(WaitMs)) {
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

bool openPort(QSerialPort &port, const QString &path)
{
    port.setPortName(path);
    return port.open(QIODevice::ReadWrite) && port.setBaudRate(QSerialPort::Baud9600) &&
           port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity) &&
           port.setStopBits(QSerialPort::OneStop) &&
           port.setFlowControl(QSerialPort::NoFlowControl);
}

// Sends a request and collects as many bytes as the expected reply has.
QByteArray ask(QSerialPort &port, const QByteArray &request, qsizetype replySize)
{
    port.write(request);
    port.waitForBytesWritten(WaitMs);
    QByteArray reply = port.readAll();
    while (reply.size() < replySize && port.waitForReadyRead(WaitMs))
        reply += port.readAll();
    return reply;
}

} // namespace

class TestSimPty : public QObject
{
    Q_OBJECT

private slots:
    void answersOverSerialPort_data();
    void answersOverSerialPort();
    void resetsWhenOpened();
    void survivesFlood();
    void endsCleanly_data();
    void endsCleanly();
    void neverReplacesAFile();
};

// The firmware build and the position format are chosen on the command line.
void TestSimPty::answersOverSerialPort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("position");

    QTest::newRow("full build") << QStringList() << QByteArray("AZ=180EL=045\r\n");
    QTest::newRow("stock build, azimuth only")
        << QStringList{QStringLiteral("--stock")} << QByteArray("AZ=180EL=000\r\n");
    QTest::newRow("GS-232A") << QStringList{QStringLiteral("--gs232a")}
                             << QByteArray("+0180+0045\r\n");
}

void TestSimPty::answersOverSerialPort()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, position);
    SimProcess sim;
    const QString path = startSim(sim, args);
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));

    QSerialPort port;
    QVERIFY2(openPort(port, path), qPrintable(port.errorString()));
    const QByteArray version = "\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n";
    QCOMPARE(ask(port, "\\?CV\r\n", version.size()), version);
    // Nothing stray after the first reply: it would come before this one.
    QCOMPARE(ask(port, "C2\r\n", position.size()), position);

    // The simulator outlives its client: closing and opening the port again works.
    port.close();
    QVERIFY2(openPort(port, path), qPrintable(port.errorString()));
    QCOMPARE(ask(port, "\\?CV\r\n", version.size()), version);
}

// Sends a ping until the controller answers (a board that is still booting hears
// nothing); returns everything received up to and including the first answer.
QByteArray pingUntilAnswered(QSerialPort &port)
{
    const QByteArray pong = "\\?PG\r\r\n\\!OKPG\r\n";
    QByteArray received;
    for (int i = 0; i < WaitMs / 100 && !received.contains(pong); ++i) {
        port.write("\\?PG\r");
        port.waitForBytesWritten(WaitMs);
        while (port.waitForReadyRead(100))
            received += port.readAll();
    }
    return received;
}

// With --reset-on-open, every open restarts the board: what comes during its boot time
// is ignored, and it starts as after power-on (the clock from 2020-08-15 again).
void TestSimPty::resetsWhenOpened()
{
    SimProcess sim;
    const QString path = startSim(sim, {QStringLiteral("--reset-on-open")});
    QSerialPort port;
    QVERIFY2(openPort(port, path), qPrintable(port.errorString()));
    port.write("C\r"); // while the board boots
    QCOMPARE(pingUntilAnswered(port), QByteArray("\\?PG\r\r\n\\!OKPG\r\n"));
    const QByteArray clockSet = "\\O202401020304\r\r\nClock set to 2024-01-02 03:04:00Z\r\n";
    QCOMPARE(ask(port, "\\O202401020304\r", clockSet.size()), clockSet);

    port.close();
    QVERIFY2(openPort(port, path), qPrintable(port.errorString()));
    QCOMPARE(pingUntilAnswered(port), QByteArray("\\?PG\r\r\n\\!OKPG\r\n"));
    const QByteArray clock = ask(port, "\\?CL\r", 31);
    QVERIFY2(clock.startsWith("\\?CL\r\r\n\\!OKCL2020-08-15 00:00:"), clock.constData());
}

void TestSimPty::survivesFlood()
{
    SimProcess sim;
    const QString path = startSim(sim);
    QSerialPort port;
    QVERIFY2(openPort(port, path), qPrintable(port.errorString()));

    const QByteArray expected = "?>\r\n\\?PG\r\r\n\\!OKPG\r\n";
    QCOMPARE(ask(port, QByteArray(300000, 'x') + "\r\\?PG\r", expected.size()), expected);
    QCOMPARE(sim.state(), QProcess::Running);
}

void TestSimPty::endsCleanly_data()
{
    QTest::addColumn<int>("signal"); // 0: end standard input instead

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("end of standard input") << 0;
}

void TestSimPty::endsCleanly()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("rotator"));
    SimProcess sim;
    const QString path = startSim(sim, {QStringLiteral("--link"), link});
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    if (signal != 0)
        QCOMPARE(::kill(pid_t(sim.processId()), signal), 0);
    else
        sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimPty::neverReplacesAFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("precious"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    SimProcess sim;
    startSim(sim, {QStringLiteral("--link"), file});
    QVERIFY(sim.state() == QProcess::NotRunning || sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitCode(), 1);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"
