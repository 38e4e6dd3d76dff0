// pivotrix-sim: a simulated rotator controller on a pseudo-terminal. The first line on
// standard output is the path of the terminal to open like the controller's serial port.

#include "sim/simengine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using pivotrix::sim::Millis;
using pivotrix::sim::SimEngine;
using pivotrix::sim::SimOptions;

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the byte up.
void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void complain(const QString &message)
{
    std::fprintf(stderr, "pivotrix-sim: %s\n", qPrintable(message));
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// The controller's side of the pseudo-terminal: feeds what the client writes to the
// engine and writes the engine's answers back, with a timer only for what the
// controller sends on its own.
class Shell
{
public:
    explicit Shell(const SimOptions &options)
        : m_engine(options)
    {
        m_clock.start();
    }
    ~Shell()
    {
        for (int fd : {m_master, m_slave, m_watch}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    // Opens the pseudo-terminal; an error message on failure.
    std::optional<QString> open();
    QString slavePath() const { return m_slavePath; }
    void start();

private:
    // What piles up while the client does not read, at most; the rest is lost as on a
    // serial line nobody listens to.
    static constexpr qsizetype MaxPending = 16 * 1024;
    // Reads per wake-up, so that a client writing without pause cannot starve the rest.
    static constexpr int MaxReadsPerWakeUp = 16;

    Millis now() const { return Millis(m_clock.elapsed()); }
    void onReadable();
    void onOpenedOrClosed();
    void send(const QByteArray &bytes);
    void flush();
    void reschedule();

    SimEngine m_engine;
    QElapsedTimer m_clock;
    int m_master = -1;
    int m_slave = -1; // held open so that the master never sees a hang-up between clients
    int m_watch = -1; // inotify on the slave path: tells when a client opens or closes it
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QSocketNotifier> m_watchNotifier;
    QTimer m_timer;
    QByteArray m_pending;
};

std::optional<QString> Shell::open()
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

void Shell::start()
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

void Shell::onOpenedOrClosed()
{
    alignas(inotify_event) char buf[4096];
    bool seen = false;
    while (::read(m_watch, buf, sizeof buf) > 0)
        seen = true;
    if (!seen)
        return;
    // A serial port that was closed has not kept what the controller sent meanwhile:
    // a client opening the port starts with an empty receive queue.
    ::tcflush(m_slave, TCIFLUSH);
    m_pending.clear();
    // A client that ended without leaving exclusive mode must not lock out the next one.
    ::ioctl(m_slave, TIOCNXCL);
}

void Shell::onReadable()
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

void Shell::send(const QByteArray &bytes)
{
    m_pending += QByteArrayView(bytes).first(
        std::min(bytes.size(), MaxPending - std::min(MaxPending, m_pending.size())));
    flush();
}

void Shell::flush()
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

void Shell::reschedule()
{
    if (const std::optional<Millis> due = m_engine.nextDeadline())
        m_timer.start(std::max<qint64>(0, (*due - now()).count()));
    else
        m_timer.stop();
}

// The --link symlink: replaces a stale symlink, never any other file.
std::optional<QString> createLink(const QString &link, const QString &target)
{
    const QByteArray path = link.toLocal8Bit();
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return QStringLiteral("%1 exists and is not a symbolic link").arg(link);
        ::unlink(path.constData());
    }
    if (::symlink(target.toLocal8Bit().constData(), path.constData()) != 0)
        return systemError("symlink");
    return std::nullopt;
}

// Removes the symlink only while it still points at our terminal.
void removeLink(const QString &link, const QString &target)
{
    const QByteArray path = link.toLocal8Bit();
    char buf[256];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    if (n > 0 && QByteArray(buf, n) == target.toLocal8Bit())
        ::unlink(path.constData());
}

std::optional<double> positiveNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pivotrix-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated GS-232 rotator controller on a pseudo-terminal.\n"
        "Prints the terminal's path as the first line of standard output.\n\n"
        "It answers like the controller's firmware 2023.10.06.2200 in one of two builds:\n"
        "  full (the default)  azimuth and elevation, clock, locator and moon tracking:\n"
        "                      every set-up command gets a station's answer\n"
        "  stock (--stock)     the firmware as shipped: azimuth only, no clock, no\n"
        "                      locator; \\B, \\O, \\G and B answer as that build does"));
    parser.addHelpOption();
    const QCommandLineOption stock(
        QStringLiteral("stock"),
        QStringLiteral("Act as the stock build: azimuth only, no clock, no locator."));
    const QCommandLineOption gs232a(QStringLiteral("gs232a"),
                                    QStringLiteral("Position replies in GS-232A format."));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Turning speed in degrees per second (6)."),
                                   QStringLiteral("DEG_PER_S"), QStringLiteral("6"));
    const QCommandLineOption debugPeriod(
        QStringLiteral("debug-period"),
        QStringLiteral("Pause in seconds after each block of the debug dump, fractions "
                       "allowed (3); \\Dn sets it while running."),
        QStringLiteral("SECONDS"), QStringLiteral("3"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make PATH a symbolic link to the terminal."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption exitOnEof(QStringLiteral("exit-on-eof"),
                                       QStringLiteral("End when standard input ends."));
    parser.addOptions({stock, gs232a, speed, debugPeriod, link, exitOnEof});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        complain(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
        return 2;
    }

    SimOptions options;
    options.build = parser.isSet(stock) ? pivotrix::sim::Build::Stock : pivotrix::sim::Build::Full;
    options.gs232a = parser.isSet(gs232a);
    const std::optional<double> degreesPerSecond = positiveNumber(parser.value(speed));
    const std::optional<double> periodSeconds = positiveNumber(parser.value(debugPeriod));
    if (!degreesPerSecond || !periodSeconds || *periodSeconds > 86400) {
        complain(QStringLiteral("--speed and --debug-period take a positive number"));
        return 2;
    }
    options.degreesPerSecond = *degreesPerSecond;
    options.debugPeriod = Millis(std::max(1LL, std::llround(*periodSeconds * 1000)));
    options.clockAtPowerOn = QDateTime::currentMSecsSinceEpoch();

    if (::pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        complain(systemError("pipe"));
        return 1;
    }
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    // Whoever read our first line may have closed the pipe since.
    ::signal(SIGPIPE, SIG_IGN);

    Shell shell(options);
    if (const auto error = shell.open()) {
        complain(*error);
        return 1;
    }
    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        if (const auto error = createLink(linkPath, shell.slavePath())) {
            complain(*error);
            return 1;
        }
    }
    shell.start();

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });
    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (parser.isSet(exitOnEof)) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app, [] {
            // Readable, so this read does not block; what comes in is of no interest.
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                QCoreApplication::quit();
        });
    }

    std::printf("%s\n", qPrintable(shell.slavePath()));
    std::fflush(stdout);

    const int code = app.exec();
    if (!linkPath.isEmpty())
        removeLink(linkPath, shell.slavePath());
    return code;
}
