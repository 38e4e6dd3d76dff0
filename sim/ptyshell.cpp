#include "sim/ptyshell.h"
#include "sim/syserror.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pivotrix::sim {

PtyShell::PtyShell(const SimOptions &options, bool resetOnOpen)
    : m_engine(options)
    , m_resetOnOpen(resetOnOpen)
{
    m_clock.start();
}

PtyShell::~PtyShell()
{
    for (int fd : {m_master, m_slave, m_watch}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::optional<QString> PtyShell::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return systemError("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return systemError("unlockpt");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return systemError("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return systemError("open pseudo-terminal");
    // Raw, so bytes pass unchanged until the client chooses its own settings.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B9600);
    ::tcsetattr(m_slave, TCSANOW, &t);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    // Our own open above came before the watch, so every event is a client's.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 &&
        ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    return std::nullopt;
}

void PtyShell::start()
{
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, [this] { flush(); });
    if (m_watch >= 0) {
        m_watchNotifier = std::make_unique<QSocketNotifier>(m_watch, QSocketNotifier::Read);
        QObject::connect(m_watchNotifier.get(), &QSocketNotifier::activated,
                         [this] { onOpenedOrClosed(); });
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        send(m_engine.advance(now()));
        reschedule();
    });
}

void PtyShell::onOpenedOrClosed()
{
    alignas(inotify_event) char buf[4096];
    bool seen = false;
    bool opened = false;
    ssize_t n = 0;
    while ((n = ::read(m_watch, buf, sizeof buf)) > 0) {
        seen = true;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buf + at);
            opened = opened || (event->mask & IN_OPEN);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!seen)
        return;
    // A development board's adapter resets the board when a program opens the port.
    if (opened && m_resetOnOpen) {
        m_engine.resetBoard(now());
        reschedule();
    }
    // A serial port that was closed has not kept what the controller sent meanwhile:
    // a client opening the port starts with an empty receive queue.
    ::tcflush(m_slave, TCIFLUSH);
    m_pending.clear();
    // A client that ended without leaving exclusive mode must not lock out the next one.
    ::ioctl(m_slave, TIOCNXCL);
}

void PtyShell::onReadable()
{
    // An open that has just happened is dealt with before the client's first bytes.
    if (m_watch >= 0)
        onOpenedOrClosed();
    char buf[4096];
    QByteArray out;
    for (int i = 0; i < MaxReadsPerWakeUp; ++i) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            out += m_engine.receive(QByteArrayView(buf, n), now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // Cannot happen while the slave is held open; never spin on it if it does.
            complain(systemError("read"));
            QCoreApplication::exit(1);
        }
        break;
    }
    send(out);
    reschedule();
}

void PtyShell::send(const QByteArray &bytes)
{
    m_pending += QByteArrayView(bytes).first(
        std::min(bytes.size(), MaxPending - std::min(MaxPending, m_pending.size())));
    flush();
}

void PtyShell::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN)
                m_pending.clear();
            break;
        }
    }
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void PtyShell::reschedule()
{
    if (const std::optional<Millis> due = m_engine.nextDeadline())
        m_timer.start(std::max<qint64>(0, (*due - now()).count()));
    else
        m_timer.stop();
}

} // namespace pivotrix::sim
