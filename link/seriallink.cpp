#include "link/seriallink.h"

#include "link/error.h"
#include "link/openfailure.h"
#include "link/portname.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace pivotrix {
namespace {

// "1 second", "3 seconds", "50 ms".
QString durationText(std::chrono::milliseconds d)
{
    if (d.count() % 1000 != 0)
        return QStringLiteral("%1 ms").arg(d.count());
    const qint64 s = d.count() / 1000;
    return s == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(s);
}

} // namespace

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
{
    // Queued on purpose: QSerialPort may announce input or an error from inside
    // waitForBytesWritten(); handling it there would log a reply before the echo
    // of its command, or close the port under a running write.
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead, Qt::QueuedConnection);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError, Qt::QueuedConnection);
    // The system's words for a failure are those of the failing call: kept as it is
    // reported, before any later call words it differently or clears it. A call that
    // set no errno (errno is cleared before each read) leaves none.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
            error == QSerialPort::WriteError) {
#ifdef Q_OS_WIN
            m_failureDetail = m_port.errorString(); // always the failing call's own words
#else
            m_failureDetail = errno == 0 ? QString() : m_port.errorString();
#endif
        }
    });
    m_rxPaceTimer.setSingleShot(true);
    connect(&m_rxPaceTimer, &QTimer::timeout, this, &SerialLink::paceOver);
    // Repeating: restarting a timer after every pace costs as much as the pace's read.
    m_trickleTimer.setInterval(TricklePace);
    connect(&m_trickleTimer, &QTimer::timeout, this, &SerialLink::trickleTick);
}

SerialLink::~SerialLink()
{
    // Whoever listens may be half destroyed already: close without telling.
    blockSignals(true);
    close();
}

QString SerialLink::systemPath() const
{
    return systemPathOf(m_device);
}

void SerialLink::setActive(bool active)
{
    if (active == m_port.isOpen())
        return;
    if (active)
        open();
    else
        close();
}

void SerialLink::open()
{
    const QString path = systemPath();
    if (path.isEmpty())
        fail(openFailureMessage(probeOpenFailure(path, QSerialPort::NoError, QString())));
    // A stable name (/dev/serial/by-id/...) is opened as the device it points to, so that
    // the lock file is the one other programs use for that device.
    QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        device = path;
    // QSerialPort takes a lock file whose program name differs from its own for stale
    // and removes it; a serial terminal's lock is honoured here instead.
    if (const auto holder = lockHolder(device)) {
        OpenFacts locked;
        locked.cause = OpenCause::Busy;
        locked.path = path;
        locked.holderPid = holder->pid;
        locked.holder = holder->program;
        fail(openFailureMessage(locked));
    }
    m_port.setPortName(device);
    m_rxPaceTimer.stop();
    m_trickleTimer.stop();
    m_held.clear();
    m_sinceRx.invalidate();
    // QSerialPort opens exclusively: a lock file shared with other programs and TIOCEXCL.
    if (!m_port.open(QIODevice::ReadWrite))
        fail(openFailureMessage(probeOpenFailure(path, m_port.error(), m_port.errorString())));

    QSerialPort::StopBits stopBits = m_settings.stopBits;
    QString refused;
#ifndef Q_OS_WIN
    // Termios has no 1.5 stop bits, and QSerialPort would quietly send 1. A UART sends
    // 1.5 for "2" with 5 data bits; with more data bits it cannot be had.
    if (stopBits == QSerialPort::OneAndHalfStop) {
        if (m_settings.dataBits == QSerialPort::Data5)
            stopBits = QSerialPort::TwoStop;
        else
            refused = QStringLiteral("1.5 stop bits go only with 5 data bits on this system");
    }
#endif
    const bool applied = refused.isEmpty() && m_port.setBaudRate(m_settings.baudRate) &&
                         m_port.setDataBits(m_settings.dataBits) &&
                         m_port.setParity(m_settings.parity) && m_port.setStopBits(stopBits) &&
                         m_port.setFlowControl(m_settings.flowControl);
    if (!applied) {
        const QString reason = refused.isEmpty() ? m_port.errorString() : refused;
        m_port.close();
        fail(QStringLiteral("Could not apply the line settings to %1 (%2); choose other "
                            "settings in \"Setup COM\"")
                 .arg(path, reason));
    }
    // Modem lines: a pseudo-terminal or a bare adapter has none, which is no error.
    m_port.setDataTerminalReady(true);
    if (m_settings.flowControl != QSerialPort::HardwareControl)
        m_port.setRequestToSend(true);
    // Whatever arrived before the open belongs to no command of ours.
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
    // The port's read notifier is its child (on POSIX systems); one of an earlier open
    // may still wait for its deletion, disabled.
    m_driverWatch = nullptr;
    for (QSocketNotifier *n : m_port.findChildren<QSocketNotifier *>()) {
        if (n->type() == QSocketNotifier::Read && n->isEnabled())
            m_driverWatch = n;
    }
    if (m_driverWatch)
        m_driverWatch->installEventFilter(this);
    m_failureDetail.clear();
    m_lost = false;
    emit activeChanged(true);
}

void SerialLink::close()
{
    if (!m_port.isOpen())
        return;
    // Our writes wait until the driver has the bytes, so normally nothing is left;
    // the wait stays bounded should a stalled handshake hold something back.
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(int(m_writeTimeout.count()));
    m_port.clear(QSerialPort::Input);
    m_held.clear();
    m_trickleTimer.stop();
    m_port.setDataTerminalReady(false);
    if (m_settings.flowControl != QSerialPort::HardwareControl)
        m_port.setRequestToSend(false);
    m_port.close();
    m_port.clearError();
    m_lost = false;
    emit activeChanged(false);
}

// The device is gone: nothing can be drained or switched any more.
void SerialLink::closeAfterFailure()
{
    m_held.clear();
    m_trickleTimer.stop();
    m_port.close();
    m_port.clearError();
    m_lost = true;
    emit activeChanged(false);
}

bool SerialLink::deviceFailed() const
{
    const auto e = m_port.error();
    return e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
           e == QSerialPort::WriteError;
}

void SerialLink::write(const QByteArray &data)
{
    if (!m_port.isOpen())
        fail(QStringLiteral("The port is not open, so the command was not sent; press "
                            "\"Open COM\" first"));
    const auto failed = [this](const QString &reason) {
        // A failed device is closed here, and this message is the one the operator
        // gets; a stalled one stays open with the unsent rest discarded.
        if (deviceFailed()) {
            closeAfterFailure();
            fail(connectionLostMessage(systemPath(), reason, true));
        }
        m_port.clear(QSerialPort::Output);
        fail(QStringLiteral("Sending to %1 failed (%2); the command was not sent completely")
                 .arg(systemPath(), reason));
    };
    if (m_port.write(data) != data.size())
        failed(m_port.errorString());
    const QDeadlineTimer deadline(m_writeTimeout);
    while (m_port.bytesToWrite() > 0) {
        errno = 0; // a read that ends the input inside the wait sets none
        if (deadline.hasExpired() ||
            !m_port.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (deadline.hasExpired() || m_port.error() == QSerialPort::TimeoutError) {
                const qint64 taken = data.size() - m_port.bytesToWrite();
                m_port.clearError();
                failed(taken == 0 ? QStringLiteral("the device took nothing for %1")
                                        .arg(durationText(m_writeTimeout))
                                  : QStringLiteral("the device took only %1 of %2 bytes in %3")
                                        .arg(taken)
                                        .arg(data.size())
                                        .arg(durationText(m_writeTimeout)));
            }
            failed(m_port.errorString());
        }
    }
}

QByteArray SerialLink::readWaiting(qint64 maxBytes)
{
    if (!m_port.isOpen())
        fail(QStringLiteral("ComPort error: can not read from a closed port."));
    // A trickle's pace has just read the driver.
    if (!m_trickleTimer.isActive())
        takeFromDriver(maxBytes);
    QByteArray bytes;
    if (m_held.isEmpty()) {
        bytes = m_port.read(maxBytes);
    } else if (m_held.size() <= maxBytes) {
        bytes = std::exchange(m_held, {});
        if (m_port.bytesAvailable() > 0)
            bytes += m_port.read(maxBytes - bytes.size());
    } else {
        bytes = m_held.left(maxBytes);
        m_held.remove(0, maxBytes);
    }
    m_takenInHandling += bytes.size();
    return bytes;
}

void SerialLink::deliverWaitingInput()
{
    if (!m_port.isOpen())
        return;
    // What the driver holds (a trickle may be resting there) is read now, without waiting.
    takeFromDriver(1);
    if (m_port.isOpen() && waiting() > 0) {
        handOver();
        // The reply to what is sent next is not held back by a pace.
        trickleOff();
    }
}

// Moves what the driver holds into the port's buffer until upTo bytes are there, as
// long as the driver has more at once. A pseudo-terminal hands over 4 KiB per read:
// read here, a flood's batch costs a few system calls per read instead of a turn of
// the event loop.
void SerialLink::takeFromDriver(qint64 upTo)
{
    if (!m_port.isOpen() || waiting() >= upTo || !driverHasInput())
        return;
    // The port's own watch may have seen this input in the same pass of the event loop:
    // read here first, it would find nothing there, which QSerialPort reports as a
    // failed read. Switching the watch off and on again forgets what it saw.
    const bool watched = m_driverWatch && m_driverWatch->isEnabled();
    setDriverWatched(false);
    while ((errno = 0, m_port.waitForReadyRead(0)) && m_port.isOpen() &&
           waiting() < upTo && driverHasInput()) {
    }
    if (watched)
        setDriverWatched(true);
    // Nothing more waiting is no fault.
    if (m_port.isOpen() && m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
}

// Whether a read would find something now (or a failure to report). Asked of the
// device itself: QSerialPort's zero wait reports "nothing" as an error, and every
// error is an event to handle.
bool SerialLink::driverHasInput()
{
#ifdef Q_OS_UNIX
    pollfd watch{int(m_port.handle()), POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0 && watch.revents != 0;
#else
    return true;
#endif
}

void SerialLink::onReadyRead()
{
    announceInput();
}

void SerialLink::announceInput()
{
    if (!m_port.isOpen() || waiting() == 0)
        return;
    // A whole ReadChunk is worth handing over at once; less waits out the pace, so
    // that a flood arrives in large batches rather than in what one read brings.
    const qint64 pace = RxPace.count();
    const bool chunkReady = waiting() >= ReadChunk;
    if (!chunkReady && m_sinceRx.isValid() && m_sinceRx.elapsed() < pace) {
        if (!m_rxPaceTimer.isActive())
            m_rxPaceTimer.start(int(pace - m_sinceRx.elapsed()));
        return;
    }
    handOver();
}

void SerialLink::handOver()
{
    m_rxPaceTimer.stop();
    m_floodTurn = false;
    m_takenInHandling = 0;
    const qint64 before = waiting();
    emit OnRxData();
    // The pace counts from the end of the handling, so that the event loop (paints,
    // clicks) always has its turn between two batches.
    m_sinceRx.start();
    if (!m_port.isOpen())
        return;
    // The receiver took a whole ReadChunk: a flood. The next batch follows after one
    // turn of the event loop, taken from the driver then.
    if (m_takenInHandling >= ReadChunk) {
        trickleOff();
        m_floodTurn = true;
        m_rxPaceTimer.start(0);
        return;
    }
    // What the receiver left gets its turn after the pace; a receiver that took
    // nothing hears again when more comes.
    if (m_takenInHandling > 0 && waiting() > 0)
        m_rxPaceTimer.start(int(RxPace.count()));
    // A trickle waits out the pace in the driver: one wake-up per pace instead of one
    // per byte.
    if (std::max(before, m_takenInHandling) < TrickleBytes)
        trickleOn();
    else
        trickleOff();
}

void SerialLink::trickleOn()
{
    setDriverWatched(false);
    if (!m_trickleTimer.isActive())
        m_trickleTimer.start();
}

void SerialLink::trickleOff()
{
    m_trickleTimer.stop();
    setDriverWatched(true);
}

void SerialLink::trickleTick()
{
    if (!m_port.isOpen()) {
        m_trickleTimer.stop();
        return;
    }
    if (!readDriverDirectly()) {
        // A failed read or the end of the input: the port's own read meets it too and
        // reports it, with the system's words.
        trickleOff();
        takeFromDriver(1);
        announceInput();
        return;
    }
    if (waiting() > 0)
        handOver();
    else
        trickleOff(); // quiet: the watch wakes the program when more comes
}

// One read of what the driver holds (a trickle's pace brings a few dozen bytes), without
// the port's own read and its waits and events. False when the read failed or found the
// end of the input. Where the port has no descriptor to read, the port reads.
bool SerialLink::readDriverDirectly()
{
#ifdef Q_OS_UNIX
    // What the port's buffer holds came earlier.
    if (m_port.bytesAvailable() > 0)
        m_held += m_port.readAll();
    char piece[ReadPiece];
    while (m_held.size() < ReadChunk) {
        const ssize_t n = ::read(int(m_port.handle()), piece, sizeof piece);
        if (n > 0) {
            m_held.append(piece, n);
            if (size_t(n) < sizeof piece)
                return true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
#else
    takeFromDriver(1);
    return m_port.isOpen();
#endif
}

void SerialLink::paceOver()
{
    if (!m_trickleTimer.isActive())
        setDriverWatched(true);
    if (m_floodTurn && m_port.isOpen()) {
        takeFromDriver(1);
        if (m_port.isOpen() && waiting() > 0) {
            handOver();
            return;
        }
        m_floodTurn = false;
    }
    announceInput();
}

bool SerialLink::eventFilter(QObject *watched, QEvent *event)
{
    // QSerialPort reads errno after a read that found nothing to read: a hang-up read
    // as the end of the input sets none, and what an earlier call left would be taken
    // for the cause.
    if (watched == m_driverWatch && event->type() == QEvent::SockAct)
        errno = 0;
    return QObject::eventFilter(watched, event);
}

void SerialLink::setDriverWatched(bool watched)
{
    if (m_driverWatch && m_port.isOpen())
        m_driverWatch->setEnabled(watched);
}

// The same unplug reads as "Resource temporarily unavailable", "No such file or
// directory" or "Inappropriate ioctl for device", depending on how the device went:
// the operator gets one text, and the system's words only after it.
QString connectionLostMessage(const QString &path, const QString &systemDetail, bool duringSend)
{
    QString message = QStringLiteral("The device %1 was disconnected or stopped answering, so "
                                     "the port was closed.")
                          .arg(path);
    if (duringSend)
        message += QStringLiteral(" The command was not sent completely.");
    message += QStringLiteral(" Check the cable and the controller, then press \"Open COM\" "
                              "to try again.\n\nSystem detail: %1")
                   .arg(systemDetail.isEmpty() ? QStringLiteral("none reported.") : systemDetail);
    return message;
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A hung-up or unplugged device reports ReadError or ResourceError, and keeps
    // reporting it as long as the port stays open: close at the first one.
    if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError) ||
        !m_port.isOpen())
        return;
    const QString message = connectionLostMessage(systemPath(), m_failureDetail, false);
    // Input that came before the failure still reaches the receiver, paced or not.
    for (qint64 left = waiting(); left > 0 && m_port.isOpen();) {
        emit OnRxData();
        const qint64 now = m_port.isOpen() ? waiting() : 0;
        if (now >= left)
            break; // the receiver takes no more
        left = now;
    }
    closeAfterFailure();
    emit connectionLost(message);
}

} // namespace pivotrix
