// The serial link on real pseudo-terminals: opening, exclusivity, what gets through
// in both directions, and a device that hangs up.
#include "link/error.h"
#include "link/seriallink.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pivotrix;
using testsupport::errorOf;
using testsupport::Pty;

namespace {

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
    void portLocked_data();
    void portLocked();
    void unprivilegedOpen_data();
    void unprivilegedOpen();
    void closedPort();
    void bytesPassUnchanged();
    void inputBeforeOpenIsDiscarded();
    void hangUpClosesOnce();
    void lostDeviceDetailFromTheFailingCall_data();
    void lostDeviceDetailFromTheFailingCall();
    void lostDeviceMessage_data();
    void lostDeviceMessage();
    void trickleArrivesWhole();
    void readTakesWhatTheDriverHolds();
    void burstsReadAtOnceKeepPortOpen();
    void stalledWriteGivesUp_data();
    void stalledWriteGivesUp();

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
    // The name in use is already the stable one: no advice to pick it.
    const QString stable = m_dir.filePath(QStringLiteral("usb-FTDI_FT232R_A50285BI-if00-port0"));
    QFile::link(QStringLiteral("/dev/pivotrix-unplugged"), stable);
    QTest::newRow("stable name of an unplugged adapter")
        << stable << "Could not open device " + stable
        << "The device is not there: the adapter behind this stable name is unplugged. Plug it "
           "in again (the stable name finds it under whatever number it gets), then press "
           "\"Open COM\".";
    const QString tooLong(5000, u'x');
    QTest::newRow("name of 5000 characters")
        << tooLong << "Could not open device /dev/" + tooLong
        << "The port name is too long: 5005 characters, more than any device name can have.";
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

// A lock file the test writes and, however the test ends, removes; one that a crashed
// run left behind is written over.
class LockFile
{
public:
    LockFile(const QString &path, const QByteArray &content)
        : m_path(path)
    {
        QFile file(path);
        m_written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(content) == content.size();
    }
    ~LockFile() { QFile::remove(m_path); }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;
    bool written() const { return m_written; }

private:
    QString m_path;
    bool m_written = false;
};

// A serial terminal's lock file (the pid in ten columns) names the program that holds
// the port, when it lies in the system's lock folder: anyone may write to /tmp.
void TestSerialLink::portLocked_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("pid"); // "holder": a running program's
    QTest::addColumn<bool>("honoured");

    QTest::newRow("/var/lock") << "/var/lock"
                               << "holder" << true;
    QTest::newRow("/run/lock") << "/run/lock"
                               << "holder" << true;
    QTest::newRow("/tmp") << "/tmp"
                          << "holder" << false;
    QTest::newRow("/var/tmp") << "/var/tmp"
                              << "holder" << false;
    // Read as a 32-bit pid_t this is -1, "every process", which kill() finds alive.
    QTest::newRow("pid 2^32 - 1") << "/var/lock"
                                  << "4294967295" << false;
    QTest::newRow("pid beyond pid_max") << "/var/lock"
                                        << "999999999" << false;
}

void TestSerialLink::portLocked()
{
    QFETCH(QString, folder);
    QFETCH(QString, pid);
    QFETCH(bool, honoured);
    Pty pty;
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(holder.waitForStarted());
    const auto stop = qScopeGuard([&holder] {
        holder.kill();
        holder.waitForFinished();
    });
    if (pid == QLatin1String("holder"))
        pid = QString::number(holder.processId());
    const LockFile lock(folder + QStringLiteral("/LCK..") +
                            pty.slavePath().mid(5).replace(u'/', u'_'),
                        pid.toLatin1().rightJustified(10, ' ') + '\n');
    QVERIFY(lock.written());

    SerialLink link;
    link.setDevice(pty.slavePath());
    const QString message = errorOf([&] { link.setActive(true); });
    if (honoured) {
        QCOMPARE(message, QStringLiteral("Could not open device ") + pty.slavePath() + "\n\n" +
                              busyBy(QStringLiteral("sleep"), holder.processId()));
        QVERIFY(!link.active());
    } else {
        QCOMPARE(message, QString());
        QVERIFY(link.active());
    }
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
    QTRY_VERIFY_WITH_TIMEOUT(
        (got += link.readWaiting(SerialLink::ReadChunk), got.size() == all.size()), 5000);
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
    const QString message = lost.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("The device %1 was disconnected or stopped "
                                               "answering, so the port was closed. Check the "
                                               "cable and the controller, then press \"Open "
                                               "COM\" to try again.\n\nSystem detail: ")
                                    .arg(pty->slavePath())),
             qPrintable(message));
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

// The system detail is the failing call's own: what an earlier call left in errno (a
// modem line a pseudo-terminal does not have, a lock file that existed) is no cause.
// A hang-up read as the end of the input reports none, and the message says so.
void TestSerialLink::lostDeviceDetailFromTheFailingCall_data()
{
    QTest::addColumn<int>("stale"); // errno left by an earlier call
    QTest::newRow("File exists") << int(EEXIST);
    QTest::newRow("No such file or directory") << int(ENOENT);
    QTest::newRow("Inappropriate ioctl for device") << int(ENOTTY);
}

void TestSerialLink::lostDeviceDetailFromTheFailingCall()
{
    QFETCH(int, stale);
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);
    QSignalSpy lost(&link, &SerialLink::connectionLost);
    pty.hangUp();
    errno = stale;
    QTRY_COMPARE(lost.count(), 1);
    const QString message = lost.at(0).at(0).toString();
    const QString detail = message.mid(message.indexOf(QLatin1String("System detail: ")));
    QVERIFY2(!detail.contains(QString::fromLocal8Bit(std::strerror(stale))), qPrintable(detail));
    QVERIFY2(detail == QLatin1String("System detail: none reported.") ||
                 detail == QLatin1String("System detail: Input/output error"),
             qPrintable(detail));
}

// Hardware flow control, and a device that takes nothing: the other side of the
// pseudo-terminal reads nothing, so once its buffer is full the driver takes no more.
// The write gives up after the write timeout and says how far it got; the rest is
// never sent, and the port stays open for the next command.
void TestSerialLink::stalledWriteGivesUp_data()
{
    QTest::addColumn<bool>("fullBefore"); // the device's buffer is full already
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reason"); // a pattern

    QTest::newRow("takes nothing")
        << true << QByteArray("\\?CV\r\n") << "the device took nothing for 50 ms";
    QTest::newRow("takes a part") << false << QByteArray(1024 * 1024, 'x')
                                  << "the device took only (\\d+) of 1048576 bytes in 50 ms";
}

void TestSerialLink::stalledWriteGivesUp()
{
    QFETCH(bool, fullBefore);
    QFETCH(QByteArray, line);
    QFETCH(QString, reason);
    Pty pty;
    // A second way in, to fill the device's buffer from; opened before the link takes
    // the device for itself.
    const int filler =
        ::open(QFile::encodeName(pty.slavePath()).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(filler >= 0);
    const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
    SerialLink link;
    link.setDevice(pty.slavePath());
    LineSettings hardware;
    hardware.flowControl = QSerialPort::HardwareControl;
    link.setLineSettings(hardware);
    link.setWriteTimeout(std::chrono::milliseconds(50));
    link.setActive(true);
    if (fullBefore) {
        // Full when it stays full: the terminal moves what it holds to the other side
        // in the background.
        const QByteArray block(4096, 'f');
        int taken = 1;
        for (int round = 0; taken > 0 && round < 100; ++round) {
            for (taken = 0; ::write(filler, block.constData(), size_t(block.size())) > 0;)
                ++taken;
            QCOMPARE(errno, EAGAIN);
            QTest::qWait(20);
        }
        QCOMPARE(taken, 0);
    }

    const QString message = errorOf([&] { link.write(line); });
    const QRegularExpressionMatch match =
        QRegularExpression(
            QStringLiteral("^Sending to %1 failed \\(%2\\); the command was not sent completely$")
                .arg(QRegularExpression::escape(pty.slavePath()), reason))
            .match(message);
    QVERIFY2(match.hasMatch(), qPrintable(message));
    const qsizetype taken = match.captured(1).toLongLong(); // none captured: nothing
    QVERIFY(link.active());

    // The device takes bytes again: at most what it took of the stalled line comes,
    // then the next command, whole.
    const QByteArray before = pty.drain();
    QVERIFY(before.count(line.at(0)) <= taken);
    link.write("\\E\r\n");
    QByteArray after = pty.receive(4);
    QTest::qWait(50);
    after += pty.drain();
    QCOMPARE(after, QByteArray("\\E\r\n"));
}

// However the system words it, a device that went away reads the same; its words
// come last.
void TestSerialLink::lostDeviceMessage_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("duringSend");
    QTest::addColumn<QString>("message");
    const QString idle = QStringLiteral(
        "The device /dev/ttyUSB0 was disconnected or stopped answering, so the port was "
        "closed. Check the cable and the controller, then press \"Open COM\" to try again."
        "\n\nSystem detail: %1");
    const QString sending = QStringLiteral(
        "The device /dev/ttyUSB0 was disconnected or stopped answering, so the port was "
        "closed. The command was not sent completely. Check the cable and the controller, "
        "then press \"Open COM\" to try again.\n\nSystem detail: %1");
    for (const char *detail : {"Resource temporarily unavailable", "No such file or directory",
                               "Inappropriate ioctl for device"}) {
        const QString d = QString::fromLatin1(detail);
        QTest::addRow("%s", detail) << d << false << idle.arg(d);
        QTest::addRow("%s, sending", detail) << d << true << sending.arg(d);
    }
}

void TestSerialLink::lostDeviceMessage()
{
    QFETCH(QString, detail);
    QFETCH(bool, duringSend);
    QFETCH(QString, message);
    QCOMPARE(connectionLostMessage(QStringLiteral("/dev/ttyUSB0"), detail, duringSend), message);
}

// A serial line brings a byte or a few at a time; the link lets them gather in the
// driver between announcements. Every byte still arrives, in order, and a byte after
// a quiet spell is announced too.
void TestSerialLink::trickleArrivesWhole()
{
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);
    QByteArray got;
    connect(&link, &SerialLink::OnRxData, &link,
            [&] { got += link.readWaiting(SerialLink::ReadChunk); });
    QByteArray sent;
    for (int i = 0; i < 400; ++i)
        sent += char('A' + i % 26);
    std::thread device([&pty, &sent] {
        for (char c : std::as_const(sent)) {
            if (::write(pty.masterFd(), &c, 1) != 1)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 10000);
    device.join();
    QCOMPARE(got, sent);

    QTest::qWait(200);
    pty.send("!");
    QTRY_COMPARE(got.size(), sent.size() + 1);
    QVERIFY(got.endsWith('!'));
}

// A read takes what the driver holds as well, without waiting for the event loop
// to fetch it: several of the driver's reads in one, oldest first, and never more
// than asked for.
void TestSerialLink::readTakesWhatTheDriverHolds()
{
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);
    QByteArray sent;
    for (int i = 0; i < 3 * int(SerialLink::ReadPiece); ++i)
        sent += char('a' + i % 26);
    pty.send(sent); // no event runs: it all stays in the driver

    QCOMPARE(link.readWaiting(1000), sent.left(1000));
    QCOMPARE(link.readWaiting(SerialLink::ReadChunk), sent.mid(1000));
    QCOMPARE(link.readWaiting(SerialLink::ReadChunk), QByteArray());
}

// Bursts read at once by the receiver, driver and all, while the port's own watch may
// have seen them too: every byte arrives, and the port stays open without a word.
void TestSerialLink::burstsReadAtOnceKeepPortOpen()
{
    Pty pty;
    SerialLink link;
    link.setDevice(pty.slavePath());
    link.setActive(true);
    QSignalSpy lost(&link, &SerialLink::connectionLost);
    QByteArray got;
    connect(&link, &SerialLink::OnRxData, &link, [&] {
        for (QByteArray piece; piece.size() == SerialLink::ReadPiece || piece.isNull();) {
            piece = link.readWaiting(SerialLink::ReadPiece);
            got += piece;
        }
    });
    QByteArray sent;
    for (int burst = 0; burst < 10 && link.active(); ++burst) {
        const QByteArray bytes(int(SerialLink::ReadPiece) + 500, char('a' + burst));
        pty.send(bytes);
        sent += bytes;
        QTRY_COMPARE(got.size(), sent.size());
        QTest::qWait(30); // past the pace: the next burst comes after a quiet spell
    }
    QCOMPARE(got, sent);
    QVERIFY(link.active());
    QCOMPARE(lost.count(), 0);
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
