// The serial link on real pseudo-terminals: opening, exclusivity, what gets through
// in both directions, and a device that hangs up.
#include "link/error.h"
#include "link/seriallink.h"
#include "testsupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString busyBy(const QString &program, qint64 pid)
{
    return QStringLiteral("The port is busy: %1 (process %2) holds it. Close that program, then "
                          "press \"Open COM\" again.")
        .arg(program)
        .arg(pid);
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
    void portLockedByAnotherProgram();
    void unprivilegedOpen_data();
    void unprivilegedOpen();
    void closedPort();
    void bytesPassUnchanged();
    void inputBeforeOpenIsDiscarded();
    void hangUpClosesOnce();

private:
    QTemporaryDir m_dir;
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
    QTest::addColumn<QString>("explanation"); // how the paragraph below the message begins

    const QString gone = QStringLiteral("The device is not there");
    QTest::newRow("missing") << "/dev/pivotrix-no-such-port"
                             << "Could not open device /dev/pivotrix-no-such-port" << gone;
    QTest::newRow("bare name") << "COM12"
                               << "Could not open device /dev/COM12" << gone;
    const QString stable = m_dir.filePath(QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
    QFile::link(QStringLiteral("/dev/pivotrix-unplugged"), stable);
    QTest::newRow("stable name of an unplugged adapter")
        << stable << "Could not open device " + stable << gone;
    QTest::newRow("empty") << ""
                           << "Could not open device "
                           << "No port is chosen: pick the controller's port in \"Setup COM\", "
                              "then press \"Open COM\".";
    QTest::newRow("not a tty") << "/dev/null"
                               << "Could not open device /dev/null"
                               << "/dev/null is not a serial port: pick the controller's port in "
                                  "\"Setup COM\".";
    QTest::newRow("a folder") << "/dev"
                              << "Could not open device /dev"
                              << "/dev is not a serial port";
}

void TestSerialLink::openFailures()
{
    QFETCH(QString, device);
    QFETCH(QString, message);
    QFETCH(QString, explanation);
    SerialLink link;
    link.setDevice(device);
    const QStringList parts = errorOf([&] { link.setActive(true); }).split(QStringLiteral("\n\n"));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0], message);
    QVERIFY2(parts[1].startsWith(explanation), qPrintable(parts[1]));
    QVERIFY(!link.active());
}

void TestSerialLink::secondOpenOfSameDeviceFails()
{
    Pty pty;
    SerialLink first, second, viaLink;
    first.setDevice(pty.slavePath());
    second.setDevice(pty.slavePath());
    first.setActive(true);
    const QString busy =
        busyBy(QStringLiteral("tst_seriallink"), QCoreApplication::applicationPid());
    QCOMPARE(errorOf([&] { second.setActive(true); }),
             QStringLiteral("Could not open device ") + pty.slavePath() + "\n\n" + busy);
    QVERIFY(!second.active());
    // Under another name, as a stable name is, it is still the same device.
    const QString link = m_dir.filePath(QStringLiteral("usb-Arduino_Uno_7543-if00"));
    QVERIFY(QFile::link(pty.slavePath(), link));
    viaLink.setDevice(link);
    QCOMPARE(errorOf([&] { viaLink.setActive(true); }),
             QStringLiteral("Could not open device ") + link + "\n\n" + busy);
    QVERIFY(!viaLink.active());
    // The first keeps working.
    first.write("\\?CV\r\n");
    QCOMPARE(pty.receive(6), QByteArray("\\?CV\r\n"));
    first.setActive(false);
    second.setActive(true); // free again
    QVERIFY(second.active());
    second.setActive(false);
    viaLink.setActive(true);
    QVERIFY(viaLink.active());
    QFile::remove(link);
}

// A serial terminal's lock file (the pid in ten columns) names the program that holds
// the port.
void TestSerialLink::portLockedByAnotherProgram()
{
    Pty pty;
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    const QString lock =
        QStringLiteral("/var/lock/LCK..") + pty.slavePath().mid(5).replace(u'/', u'_');
    QFile file(lock);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(lock));
    file.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    file.close();

    SerialLink link;
    link.setDevice(pty.slavePath());
    const QString message = errorOf([&] { link.setActive(true); });
    QFile::remove(lock);
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(message, QStringLiteral("Could not open device ") + pty.slavePath() + "\n\n" +
                          busyBy(QStringLiteral("sleep"), pid));
    QVERIFY(!link.active());
}

// Failures that root never meets: the port is opened by openport, run as user nobody.
void TestSerialLink::unprivilegedOpen_data()
{
    QTest::addColumn<bool>("heldExclusively");
    QTest::addColumn<QString>("explanation"); // %1: the device

    QTest::newRow("device's group lacks the user")
        << false
        << "Permission denied: %1 belongs to group \"dialout\", and user \"nobody\" is not in "
           "it. Add the user with \"sudo usermod -aG dialout nobody\", then log out and in "
           "again.";
    QTest::newRow("held by a program without a lock file")
        << true
        << "The port is busy: another program holds it (\"fuser -v %1\" names it). Close that "
           "program, then press \"Open COM\" again.";
}

void TestSerialLink::unprivilegedOpen()
{
    QFETCH(bool, heldExclusively);
    QFETCH(QString, explanation);
    if (::geteuid() != 0)
        QSKIP("needs root, to run openport as another user");
    const group *dialout = ::getgrnam("dialout");
    QVERIFY(dialout);

    Pty pty;
    const QByteArray slave = QFile::encodeName(pty.slavePath());
    QCOMPARE(::chown(slave.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(slave.constData(), heldExclusively ? 0666 : 0660), 0);
    int held = -1;
    if (heldExclusively) {
        held = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(held >= 0);
        QCOMPARE(::ioctl(held, TIOCEXCL), 0);
    }

    // A copy of openport where nobody may run it.
    QTemporaryDir bin;
    QVERIFY(QFile::setPermissions(bin.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString openport = bin.filePath(QStringLiteral("openport"));
    QVERIFY(QFile::copy(qEnvironmentVariable("PIVOTRIX_OPENPORT"), openport));
    QVERIFY(QFile::setPermissions(openport, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                QFile::ExeOther));
    QProcess run;
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), openport, pty.slavePath()});
    QVERIFY(run.waitForFinished(30000));
    if (held >= 0)
        ::close(held);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()),
             QStringLiteral("Could not open device ") + pty.slavePath() + "\n\n" +
                 explanation.arg(pty.slavePath()));
}
void TestSerialLink::closedPort()
{
    SerialLink link;
    QCOMPARE(errorOf([&] { link.readWaiting(SerialLink::ReadChunk); }),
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
    QTRY_VERIFY_WITH_TIMEOUT((got += link.readWaiting(SerialLink::ReadChunk), got.size() == all.size()), 5000);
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
    QCOMPARE(link.readWaiting(SerialLink::ReadChunk), QByteArray("fresh\r"));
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
    const QByteArray before = link.readWaiting(SerialLink::ReadChunk);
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
