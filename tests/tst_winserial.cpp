// The serial link on Windows, on a COM port that the test run maps to a pseudo-terminal
// (PIVOTRIX_ECHO_PORT): an echoing device that hangs up when it reads "HANGUP\r".
// Built for Windows only; under wine these are the Win32 port's real calls.
#include "link/error.h"
#include "link/seriallink.h"
#include "link/winserialport.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <windows.h>

using namespace pivotrix;
using testsupport::errorOf;

namespace {

// What the link hands the receiver, until n bytes have come or the time is up.
QByteArray receive(SerialLink &link, qsizetype n)
{
    QByteArray got;
    QObject::connect(&link, &SerialLink::OnRxData, &link,
                     [&] { got += link.readWaiting(SerialLink::ReadChunk); });
    QDeadlineTimer deadline(5000);
    while (got.size() < n && !deadline.hasExpired())
        QTest::qWait(5);
    QObject::disconnect(&link, &SerialLink::OnRxData, &link, nullptr);
    return got;
}

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

class TestWinSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensByEveryNameAndEchoes_data();
    void opensByEveryNameAndEchoes();
    void lineSettingsReadBack();
    void refusedLineSettingsCloseThePort();
    void openFailures_data();
    void openFailures();
    void secondOpenIsRefusedUntilClosed();
    void floodArrivesWholeAndInOrder();
    void lostDeviceWhileIdleClosesOnce();

private:
    QString m_port; // e.g. COM6
};

void TestWinSerial::initTestCase()
{
    m_port = qEnvironmentVariable("PIVOTRIX_ECHO_PORT");
    if (m_port.isEmpty())
        QSKIP("PIVOTRIX_ECHO_PORT names no echoing COM port");
}

void TestWinSerial::opensByEveryNameAndEchoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("upper case") << m_port.toUpper();
    QTest::newRow("lower case") << m_port.toLower();
    QTest::newRow("device path") << QStringLiteral("\\\\.\\") + m_port.toUpper();
}

void TestWinSerial::opensByEveryNameAndEchoes()
{
    QFETCH(QString, name);
    SerialLink link;
    link.setDevice(name);
    link.setActive(true);
    QVERIFY(link.active());
    link.write("\\?CV\r");
    QCOMPARE(receive(link, 5), QByteArray("\\?CV\r"));
    link.setActive(false);
    QVERIFY(!link.active());
}

void TestWinSerial::lineSettingsReadBack()
{
    // A pseudo-terminal keeps the rate and the software flow control; it has no parity,
    // data or stop bits of its own (those stay with the real port's driver).
    WinSerialPort port;
    port.setPortName(m_port);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QVERIFY2(port.setBaudRate(19200), qPrintable(port.errorString()));
    QVERIFY2(port.setFlowControl(WinSerialPort::SoftwareControl), qPrintable(port.errorString()));
    QCOMPARE(port.baudRate(), 19200);
    QCOMPARE(port.flowControl(), WinSerialPort::SoftwareControl);
    // And back to the controller's, which the echo below proves the line still takes.
    QVERIFY(port.setBaudRate(9600) && port.setFlowControl(WinSerialPort::NoFlowControl));
    QCOMPARE(port.baudRate(), 9600);
    QCOMPARE(port.flowControl(), WinSerialPort::NoFlowControl);
    QCOMPARE(port.write("x"), qint64(1));
    QVERIFY(port.waitForBytesWritten(1000));
    QVERIFY(port.waitForReadyRead(2000));
    QCOMPARE(port.read(10), QByteArray("x"));
}

void TestWinSerial::refusedLineSettingsCloseThePort()
{
    // The same pseudo-terminal refuses 7 data bits: the open fails with the system's
    // words, and the port is free again.
    SerialLink link;
    link.setDevice(m_port);
    LineSettings seven;
    seven.dataBits = WinSerialPort::Data7;
    link.setLineSettings(seven);
    const QString message = errorOf([&] { link.setActive(true); });
    const QString start =
        QStringLiteral("Could not apply the line settings to \\\\.\\%1 (").arg(m_port);
    QVERIFY2(message.startsWith(start) && message.contains(QLatin1String(" (error ")) &&
                 message.endsWith(QLatin1String("); choose other settings in \"Setup COM\"")),
             qPrintable(message));
    QVERIFY(!link.active());
    link.setLineSettings(LineSettings{});
    link.setActive(true);
    QVERIFY(link.active());
}

void TestWinSerial::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause");
    // A COM port nobody mapped: not there, and the system's words and code follow.
    QTest::newRow("no such port") << QStringLiteral("COM97")
                                  << QStringLiteral("Could not open device \\\\.\\COM97\n\n"
                                                    "The device is not there");
    // A device that opens but has no line settings.
    QTest::newRow("no serial port") << QStringLiteral("NUL")
                                    << QStringLiteral("Could not open device \\\\.\\NUL\n\n"
                                                      "\\\\.\\NUL is not a serial port");
}

void TestWinSerial::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, cause);
    SerialLink link;
    link.setDevice(name);
    const QString message = errorOf([&] { link.setActive(true); });
    QVERIFY2(message.startsWith(cause), qPrintable(message));
    QVERIFY2(message.contains(
                 QRegularExpression(QStringLiteral("\n\nSystem detail: .+ \\(error \\d+\\)$"))),
             qPrintable(message));
    QVERIFY(!link.active());
}

void TestWinSerial::secondOpenIsRefusedUntilClosed()
{
    SerialLink first, second;
    first.setDevice(m_port);
    second.setDevice(m_port);
    first.setActive(true);
    const QString message = errorOf([&] { second.setActive(true); });
    // Wine opens a COM port as often as asked; Windows' drivers refuse a second open.
    if (!underWine()) {
        QVERIFY2(message.contains(QLatin1String("The port is busy: another program holds it")),
                 qPrintable(message));
        QVERIFY(!second.active());
    }
    second.setActive(false);
    // The first keeps working, and once it closes (its reader gone, the handle
    // released) the second gets the port.
    first.write("a\r");
    QCOMPARE(receive(first, 2), QByteArray("a\r"));
    first.setActive(false);
    second.setActive(true);
    second.write("b\r");
    QCOMPARE(receive(second, 2), QByteArray("b\r"));
}

void TestWinSerial::floodArrivesWholeAndInOrder()
{
    SerialLink link;
    link.setDevice(m_port);
    link.setActive(true);
    QByteArray sent;
    for (int i = 0; sent.size() < 20000; ++i)
        sent += QByteArray::number(i) + ' ';
    sent.replace("HANGUP", "hangup");
    link.write(sent);
    QCOMPARE(receive(link, sent.size()), sent);
}

void TestWinSerial::lostDeviceWhileIdleClosesOnce()
{
    SerialLink link;
    link.setDevice(m_port);
    link.setActive(true);
    QSignalSpy lost(&link, &SerialLink::connectionLost);
    QSignalSpy changed(&link, &SerialLink::activeChanged);
    link.write("HANGUP\r");
    // Nothing more is sent: only the idle reader can notice.
    QVERIFY(lost.wait(3000));
    QTest::qWait(300);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QVERIFY(!link.active());
    const QString message = lost.at(0).at(0).toString();
    QVERIFY2(
        message.startsWith(QStringLiteral("The device \\\\.\\%1 was disconnected").arg(m_port)),
        qPrintable(message));
    QVERIFY2(
        message.contains(QRegularExpression(QStringLiteral("System detail: .+ \\(error \\d+\\)$"))),
        qPrintable(message));
    // The device offers itself again: it opens as before.
    QTRY_VERIFY_WITH_TIMEOUT((errorOf([&] { link.setActive(true); }), link.active()), 3000);
}

QTEST_GUILESS_MAIN(TestWinSerial)
#include "tst_winserial.moc"
