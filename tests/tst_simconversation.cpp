// The real windows talking to the simulated controller on a pseudo-terminal: the
// same conversation as the end-to-end test, in-process and exact to the line.
#include "testforms.h"
#include "testsupport.h"

#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace testsupport;

class TestSimConversation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void conversation();

private:
    TempConfigHome m_home;
    QProcess m_sim;
    QString m_pty;
};

void TestSimConversation::initTestCase()
{
    failOnConnectWarnings();
    // --exit-on-eof: the simulator ends with this test however the test ends.
    m_sim.setProgram(qEnvironmentVariable("PIVOTRIX_SIM"));
    m_sim.setArguments(
        {QStringLiteral("--exit-on-eof"), QStringLiteral("--debug-period"), QStringLiteral("0.2")});
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start();
    QVERIFY(m_sim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.canReadLine(), 10000);
    m_pty = QString::fromLocal8Bit(m_sim.readLine()).trimmed();
    QVERIFY(m_pty.startsWith(QLatin1String("/dev/")));
}

void TestSimConversation::cleanupTestCase()
{
    m_sim.closeWriteChannel();
    QVERIFY(m_sim.waitForFinished(10000));
    QCOMPARE(m_sim.exitCode(), 0);
}

void TestSimConversation::conversation()
{
    ErrorLog errors;
    Forms f;
    f.serial().setDevice(m_pty);
    f.clickMain("btnOpen");
    QVERIFY(f.serial().active());

    // Every reply comes right behind the echo of its command: the controller echoes
    // backslash commands and answers each line with CR LF.
    QString expected;
    const auto step = [&](const std::function<void()> &click, const char *lines) {
        click();
        expected += QString::fromUtf8(lines);
        QTRY_COMPARE(f.log(), expected);
    };
    step([&] { f.clickMain("btnGetFW"); }, "\\?CV\n\\?CV\n\n\\!OKCV2023.10.06.2200\n");
    step([&] { f.clickMain("btnSetQRA"); },
         "\\GJO59fb\n\\GJO59FB\n\nCoordinates set to: 59.0625 10.4583\n");
    f.mainControl<QLineEdit>("leAz")->setText(QStringLiteral("123.4"));
    step([&] { f.clickMain("Button3"); }, "\\A123.4\n\\A123.4\n\nAzimuth calibrated to 123.40\n");
    f.mainControl<QLineEdit>("leEl")->setText(QStringLiteral("x"));
    step([&] { f.clickMain("Button4"); }, "\\Bx\n\\BX\n\nError.\n");
    // The controller reads its azimuth every 100 ms: \A123.4 from 180 then reads 122.8.
    QTest::qWait(200);
    f.consoleControl<QLineEdit>("Edit1")->setText(QStringLiteral("C2"));
    step([&] { f.clickConsole("Button3"); }, "C2\nAZ=122EL=045\n");

    f.clickConsole("Button2"); // debug dump on
    QTRY_VERIFY(f.log().contains(QLatin1String("\tEL:IDLE")));
    f.clickConsole("Button2");
    QCOMPARE(f.consoleControl<QPushButton>("Button2")->text(), QStringLiteral("Debug On"));
    QVERIFY(errors.messages.isEmpty());

    // Closing and opening again works, and the simulator is still there.
    f.clickMain("btnOpen");
    f.clickMain("btnOpen");
    f.clickMain("btnGetFW");
    QTRY_VERIFY(f.log().endsWith(QLatin1String("\\!OKCV2023.10.06.2200\n")));
}

QTEST_MAIN(TestSimConversation)
#include "tst_simconversation.moc"
