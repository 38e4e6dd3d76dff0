/*
 * Gives a benchmark its surroundings: a Qt process prepared before its application exists,
 * settings in a folder of its own, a terminal to feed, clocks and memory readings, and an exit
 * code. Input comes either from Simulator, a child program that names its terminal, or from
 * openPty(), whose master a Writer fills from a second thread through writeAll(). Both sources ask
 * lockHolder() about a terminal and keep claimed ones open while trying for another. A Writer's
 * error may be read only after stop() has joined its thread. Bad options and a failed openPty()
 * exit with 2, the code finish() gives a failed run.
 */
#include "benchsupport.h"

#include "ui/errorguard.h"
#include "ui/logmemo.h"

#include "link/lockfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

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
    // QApplication picks its platform plugin while it is constructed, so this has no effect later.
    // A variable that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    pivotrix::keepHeapPagesForTheLog();
}

void collectErrors(QStringList *errors)
{
    // The presenter keeps the pointer, so the list must live as long as errors can be reported.
    // Answering at once lets a run go on with nobody there to press a button.
    pivotrix::setErrorPresenter([errors](const QString &message) {
        *errors << message;
        return pivotrix::ErrorChoice::Ok;
    });
}

// The comma expression runs prepareProcess() and yields true. Members are initialised in the order
// of their declaration, so m_prepared must stay declared before m_app, or the set-up would come
// after the application.
Process::Process(int &argc, char **argv)
    : m_prepared((prepareProcess(), true))
    , m_app(argc, argv)
{
    QApplication::setQuitOnLastWindowClosed(false);
    collectErrors(&errors);
}

void Process::useOwnFolders(bool record, const QByteArray &settings)
{
    bench::useOwnFolders(m_folders, record, settings);
}

void Verdict::reportErrors(const QStringList &errors)
{
    for (const QString &e : errors)
        failures << QStringLiteral("error reported: ") + e;
}

int Verdict::finish(const char *tag, const QString &summary)
{
    for (const QString &f : std::as_const(failures))
        std::printf("RUN FAILED: %s\n", qPrintable(f));
    for (const QString &m : std::as_const(missed))
        std::printf("TARGET MISSED: %s\n", qPrintable(m));
    if (failures.isEmpty() && missed.isEmpty())
        std::printf("All targets met.\n");
    // A failure outweighs missed targets: one failure and two misses give "error" and exit code 2,
    // since the figures of a failed run prove nothing.
    const char *result = !failures.isEmpty() ? "error" : missed.isEmpty() ? "pass" : "fail";
    std::printf("\n%s %s result=%s\n", tag, qPrintable(summary), result);
    std::fflush(stdout);
    return !failures.isEmpty() ? 2 : missed.isEmpty() ? 0 : 1;
}

QByteArray logBound(int maxLines)
{
    return maxLines > 0 ? "[Log]\nMaxLines=" + QByteArray::number(maxLines) + '\n' : QByteArray();
}

void pressKey(QWidget *w, int key, Qt::KeyboardModifiers modifiers)
{
    // sendEvent() delivers directly, so the widget's handlers have run when this returns; repaints
    // they ask for may still be pending. The events carry no text, only the key and modifiers.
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
    // processEvents(flags, ms) never waits: a loop of it would spin a core beside what is
    // measured.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // The sort works on the function's own copy. 4, 1, 3 sorts to 1, 3, 4 and gives index 1, which
    // is 3; 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double slope(const std::vector<double> &x, const std::vector<double> &y)
{
    // y needs at least as many values as x, whose size alone bounds the loop.
    const double n = double(x.size());
    if (x.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    // Zero when all x are equal, where no slope exists. For x 0, 1, 2 and y 1, 3, 5: d = 3 * 5 - 3
    // * 3 = 6, and (3 * 13 - 3 * 9) / 6 = 2.
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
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
            // Both labels are six characters long and the kernel counts in kB: "VmRSS:   1234 kB"
            // leaves 1234, which becomes 1263616 bytes.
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
    // When this fails, the peak from readRss() still covers the process's whole life.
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
    // Large blocks are mapped outside the arenas and counted apart, so the first figure alone
    // would miss them.
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

double processCpuSecondsOf(qint64 pid)
{
    // Each thread's first schedstat field is the time it has run, in nanoseconds; clock
    // ticks (the stat file's) are too coarse for a process that takes a few per mille.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double seconds = 0;
    // Only threads alive at this moment count; one that ends before its file is opened is skipped.
    for (const QString &t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + u'/' + t + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            seconds += double(f.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return seconds;
}

qint64 residentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

Child::Child(const QString &program, const QStringList &arguments,
             const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // Standard error passes through to the benchmark's own, while standard output stays readable
    // here; Simulator reads the terminal's path from it.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForStarted(5000);
}

Child::~Child()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // A polite request first, so that the program can clean up; after three seconds it is killed,
    // and the second wait collects it.
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

Simulator::Simulator()
{
    QString program = qEnvironmentVariable("PIVOTRIX_SIM");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../pivotrix-sim");
    // Another program on this machine may still hold a lock file on the terminal number
    // the simulator got (left from one of its own, since closed): such a simulator is
    // kept while another is started, which then gets another number.
    std::vector<std::unique_ptr<Child>> locked;
    // Simulators held in locked end when the constructor returns. After eight claimed terminals
    // child is null while pty still names the last one, so check failure first.
    for (int tries = 0; tries < 8; ++tries) {
        // Its standard input stays open: should the benchmark die, the simulator sees
        // the end and ends too.
        child = std::make_unique<Child>(program, QStringList{QStringLiteral("--exit-on-eof")});
        if (!child->running()) {
            failure = QStringLiteral("the simulator %1 did not start (build pivotrix-sim, or "
                                     "set PIVOTRIX_SIM)")
                          .arg(program);
            return;
        }
        // It says where its terminal is, first thing.
        pty.clear();
        // Waits up to ten seconds for the first output; silence leaves pty empty, which is
        // reported below.
        if (child->process.waitForReadyRead(10000))
            pty = QString::fromLocal8Bit(child->process.readLine()).trimmed();
        if (pty.isEmpty()) {
            failure = QStringLiteral("the simulator did not say where its terminal is");
            return;
        }
        if (!pivotrix::lockHolder(pty))
            return;
        locked.push_back(std::move(child));
    }
    failure = QStringLiteral("every terminal the simulator got is locked by another program");
}

PtyPair openPty()
{
    // A terminal number that another program still claims with a lock file (left from
    // one of its own, since closed) is kept open while another is taken.
    std::vector<int> claimed;
    PtyPair p;
    for (int tries = 0;; ++tries) {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&p.master, &slave, name, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "openpty failed: %s\n", std::strerror(errno));
            std::exit(2);
        }
        // Raw mode stops the terminal from echoing what the master writes or translating its line
        // ends.
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        p.slavePath = QString::fromLocal8Bit(name);
        // The ninth terminal is taken even if claimed, so the loop ends and master is open on
        // return.
        if (tries == 8 || !pivotrix::lockHolder(p.slavePath))
            break;
        claimed.push_back(p.master);
    }
    for (const int fd : claimed)
        ::close(fd);
    // Non-blocking with poll, so that a writer can be told to give up.
    ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return p;
}

bool writeAll(int fd, const char *p, size_t n, const std::atomic<bool> &stop, QString *error)
{
    while (n > 0 && !stop) {
        // A write may take only part: if 4096 of 10000 bytes go, p moves on and 5904 remain.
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
        // The timeout bounds the wait, so stop is noticed within about 200 ms even if nobody reads
        // the other end.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 200);
    }
    // When stopped early this is false with *error untouched, which tells a stop from an error.
    return n == 0;
}

Writer::Writer(int fd, Body body)
    : m_fd(fd)
    , m_body(std::move(body))
{}

void Writer::start()
{
    // Call once: assigning over a thread still joinable would terminate the process, and m_stop is
    // never cleared.
    m_thread = std::thread([this] {
        // Taken on the new thread because the clock belongs to the calling thread.
        m_cpu0 = threadCpuSeconds();
        m_body(*this);
        m_cpu.store(threadCpuSeconds() - m_cpu0, std::memory_order_relaxed);
    });
}

void Writer::stop()
{
    // Set before the join, which waits for as long as the body ignores stopping() and a false
    // write(). Calling stop() again, as the destructor does, is harmless.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool Writer::write(const char *p, size_t n)
{
    const bool ok = writeAll(m_fd, p, n, m_stop, &m_error);
    m_cpu.store(threadCpuSeconds() - m_cpu0, std::memory_order_relaxed);
    return ok;
}

void useOwnFolders(const QTemporaryDir &dir, bool record, const QByteArray &settings)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toLocal8Bit());
    // The record section comes first, so settings should open with a section header of its own, as
    // logBound() does; bare keys would land in [Record] when recording is off.
    const QByteArray content = (record ? QByteArray() : "[Record]\nEnabled=false\n") + settings;
    if (content.isEmpty())
        return;
    // The folder and file are named after the application, so its name must be set before this
    // call.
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
    // Whole numbers go through an integer to avoid an exponent: 2000000 would otherwise show as
    // 2e+06.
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
    // Needs the application object and all options added beforehand; it exits by itself on --help
    // or an unknown option.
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
    // Both limits are allowed. An option's default passes through the same check, so it must lie
    // in the range too.
    if (!ok || v < least || v > most)
        fail(QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(least).arg(most));
    return v;
}

void CommandLine::fail(const QString &message) const
{
    std::fprintf(stderr, "%s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    std::exit(2);
}

} // namespace bench
