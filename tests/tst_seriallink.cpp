// The serial link on real pseudo-terminals: opening, exclusivity, what gets through
// in both directions, and a device that hangs up.
#include "link/error.h"
#include "link/seriallink.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace pivotrix;
using testsupport::Pty;

namespace {

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

// Counts socket-notifier activations: a device that keeps signalling while nobody
// listens shows up here as a busy loop.
class NotifierCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::SockAct)
            ++count;
        return false;
    }
};

} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void openCloseToggle();
    void openFailures_data();
    void openFailures();
    void secondOpenOfSameDeviceFails();
    void closedPort();
    void bytesPassUnchanged();
    void inputBeforeOpenIsDiscarded();
    void hangUpClosesOnce();
};

void TestSerialLink::openCloseToggle()
{
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    QVERIFY(!link.active());
    link.setActive(true);
    QVERIFY(link.active());
    link.setActive(true); // already open: nothing happens
    QVERIFY(link.active());
    link.setActive(false);
    QVERIFY(!link.active());
    link.setActive(false);
    QVERIFY(!link.active());
    link.setActive(true); // and again
    QVERIFY(link.active());
}

void TestSerialLink::openFailures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "/dev/pivotrix-no-such-port"
                             << "Could not open device /dev/pivotrix-no-such-port";
    QTest::newRow("bare name") << "COM12"
                               << "Could not open device /dev/COM12";
    QTest::newRow("empty") << ""
                           << "Could not open device ";
    QTest::newRow("not a tty") << "/dev/null"
                               << "Could not open device /dev/null";
}

void TestSerialLink::openFailures()
{
    QFETCH(QString, device);
    QFETCH(QString, message);
    SerialLink link;
    link.setDevice(device);
    QCOMPARE(errorOf([&] { link.setActive(true); }), message);
    QVERIFY(!link.active());
}

void TestSerialLink::secondOpenOfSameDeviceFails()
{
    Pty pty;
    SerialLink first, second;
    first.setDevice(pty.slavePath());
    second.setDevice(pty.slavePath());
    first.setActive(true);
    QCOMPARE(errorOf([&] { second.setActive(true); }),
             QStringLiteral("Could not open device ") + pty.slavePath());
    QVERIFY(!second.active());
    // The first keeps working.
    first.write("\\?CV\r\n");
    QCOMPARE(pty.receive(6), QByteArray("\\?CV\r\n"));
    first.setActive(false);
    second.setActive(true); // free again
    QVERIFY(second.active());
}

void TestSerialLink::closedPort()
{
    SerialLink link;
    QCOMPARE(errorOf([&] { link.readAllWaiting(); }),
             QStringLiteral("ComPort error: can not read from a closed port."));
    QVERIFY(errorOf([&] { link.write("\\E\r\n"); }).contains(QLatin1String("not open")));
}

void TestSerialLink::bytesPassUnchanged()
{
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);

    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    link.write(all);
    QCOMPARE(pty.receive(all.size()), all);

    QSignalSpy rx(&link, &SerialLink::OnRxData);
    pty.send(all);
    // Announced first: reading before the announcement could leave nothing to
    // announce.
    QTRY_VERIFY_WITH_TIMEOUT(rx.count() >= 1, 5000);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += link.readAllWaiting(), got.size() == all.size()), 5000);
    QCOMPARE(got, all);
}

void TestSerialLink::inputBeforeOpenIsDiscarded()
{
    Pty pty;
    pty.send("stale reply\r\n");
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);
    QSignalSpy rx(&link, &SerialLink::OnRxData);
    pty.send("fresh\r");
    QTRY_VERIFY(rx.count() >= 1);
    QCOMPARE(link.readAllWaiting(), QByteArray("fresh\r"));
}

void TestSerialLink::hangUpClosesOnce()
{
    auto pty = std::make_unique<Pty>();
    SerialLink link;
    link.setDevice(pty->slavePath());
    link.setActive(true);
    QSignalSpy lost(&link, &SerialLink::connectionLost);

    pty->send("last words\r");
    QTest::qWait(50);
    const QByteArray before = link.readAllWaiting();
    pty->hangUp();

    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!link.active());
    QVERIFY(lost.at(0).at(0).toString().contains(pty->slavePath()));
    QCOMPARE(before, QByteArray("last words\r"));

    NotifierCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QTest::qWait(300);
    QCoreApplication::instance()->removeEventFilter(&counter);
    QVERIFY2(counter.count < 10, qPrintable(QString::number(counter.count)));
    QCOMPARE(lost.count(), 1);

    // A device that is back can be opened again.
    pty = std::make_unique<Pty>();
    link.setDevice(pty->slavePath());
    link.setActive(true);
    link.write("\\?PG\r\n");
    QCOMPARE(pty->receive(6), QByteArray("\\?PG\r\n"));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
