/*
 * Sets up a benchmark process, drives its widgets and measures time, CPU and memory.
 * prepareProcess() has to run before the application object exists, while CommandLine takes the
 * arguments from that object and so comes after it. The clocks are for reading twice and
 * subtracting, as their zero points mean nothing here. openPty() hands out a non-blocking master,
 * on which writeAll() waits with poll so that a stop flag can end the write.
 */
#include "benchsupport.h"

#include "ui/errorguard.h"
#include "ui/logmemo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace bench {

void prepareProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pivotrix::keepHeapPagesForTheLog();
}

void collectErrors(QStringList *errors)
{
    // The lambda keeps the bare pointer, so the list must outlive every later error report.
    pivotrix::setErrorPresenter([errors](const QString &message) {
        *errors << message;
        return pivotrix::ErrorChoice::Ok;
    });
}

void pressKey(QWidget *w, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(w, &release);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    // processEvents() returns when nothing is pending, so this loop keeps polling until ms has
    // passed; the 50 only bounds a single call.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

double median(std::vector<double> v)
{
    // v is a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the result is the
    // mean of v[1] and v[2], 2.5.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {
double secondsOf(const timespec &ts)
{
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return secondsOf(ts);
}

double processCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return secondsOf(ts);
}

Rss readRss()
{
    Rss r;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const auto value = [&line] {
            // Both labels are six characters long, hence mid(6). The kernel counts in kB: a line
            // with 2048 kB becomes 2048 * 1024 = 2097152 bytes.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        };
        if (line.startsWith("VmRSS:"))
            r.now = value();
        else if (line.startsWith("VmHWM:"))
            r.peak = value();
    }
    return r;
}

bool resetRssPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

qint64 heapInUse()
{
    const struct mallinfo2 m = ::mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
    // needed.
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

PtyPair openPty()
{
    PtyPair p;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&p.master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "openpty failed: %s\n", std::strerror(errno));
        std::exit(2);
    }
    // A new terminal echoes input and translates carriage returns; raw mode lets the bytes reach
    // the reader unchanged. The setting outlasts this slave descriptor because the master stays
    // open.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
    // Non-blocking with poll, so that a writer can be told to give up.
    ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    p.slavePath = QString::fromLocal8Bit(name);
    return p;
}

bool writeAll(int fd, const char *p, size_t n, const std::atomic<bool> &stop, QString *error)
{
    while (n > 0 && !stop) {
        const ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Reached when the buffer is full or a signal cut in. The 200 ms limit lets the loop look
        // at stop again even if nobody drains the terminal.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 200);
    }
    // False with *error untouched means that stop came first.
    return n == 0;
}

void useOwnFolders(const QTemporaryDir &dir, bool record, const QByteArray &settings)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toLocal8Bit());
    const QByteArray content = (record ? QByteArray() : "[Record]\nEnabled=false\n") + settings;
    if (content.isEmpty())
        return;
    // The application name must already be set, as it gives both folder and file: demo makes
    // demo/demo.cfg below dir.
    const QString app = QCoreApplication::applicationName();
    QDir(dir.path()).mkpath(app);
    QFile file(dir.path() + u'/' + app + u'/' + app + QStringLiteral(".cfg"));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0) {
        std::fprintf(stderr, "cannot write the benchmark's settings file\n");
        std::exit(2);
    }
}

QCommandLineOption numberOption(const char *name, const char *what, double value)
{
    // Whole values go through qint64 because QString::number() on a double keeps six digits and
    // would show 1000000 as 1e+06.
    const QString shown =
        value == double(qint64(value)) ? QString::number(qint64(value)) : QString::number(value);
    return QCommandLineOption(QLatin1String(name), QLatin1String(what), QStringLiteral("N"), shown);
}

CommandLine::CommandLine(const QString &description, const QList<QCommandLineOption> &options)
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addOptions(options);
    parser.addOption(QCommandLineOption(QStringLiteral("no-record"),
                                        QStringLiteral("Run without the session record.")));
    parser.addOption(QCommandLineOption(QStringLiteral("antenna"),
                                        QStringLiteral("Show the Antenna window too.")));
    // All options have to be added before this call, which itself exits on --help or an unknown
    // option.
    parser.process(QCoreApplication::arguments());
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        std::exit(2);
    }
}

double CommandLine::readNumber(const QString &name, double least, double most) const
{
    bool ok = false;
    const double v = parser.value(name).toDouble(&ok);
    if (!ok || v < least || v > most) {
        std::fprintf(stderr, "--%s wants a number from %g to %g\n\n%s", qPrintable(name), least,
                     most, qPrintable(parser.helpText()));
        std::exit(2);
    }
    return v;
}

} // namespace bench
