#pragma once

// What the benchmarks share: their process's set-up and verdict, clocks, memory and
// CPU time (their own and other processes'), a pseudo-terminal that stands in for the
// controller's serial device and the thread that writes to it, and the programs they
// start beside themselves (the simulator, programs to compare with).

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QWidget;

namespace bench {

// Before the QApplication is made: offscreen unless QT_QPA_PLATFORM says otherwise,
// and the heap set up as the program sets it.
void prepareProcess();
// Every error the program reports goes to *errors instead of a dialog.
void collectErrors(QStringList *errors);

// A benchmark's process: prepared as above, its application, and (once the command
// line is read) the program's settings and records in a throw-away folder of its own;
// every error the program reports is collected in errors.
class Process
{
public:
    Process(int &argc, char **argv);
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    // See useOwnFolders() below.
    void useOwnFolders(bool record, const QByteArray &settings = {});
    QStringList errors;

private:
    bool m_prepared;
    QApplication m_app;
    QTemporaryDir m_folders;
};

// What a run found: failures of the run itself (lines lost, an error reported) and
// targets missed. finish() prints them, then one line for scripts, "TAG summary
// result=pass|fail|error", and gives the exit code: 0 all targets met, 1 a target
// missed, 2 the run failed.
struct Verdict
{
    QStringList failures;
    QStringList missed;
    // The errors the program reported, as failures.
    void reportErrors(const QStringList &errors);
    int finish(const char *tag, const QString &summary);
};

// The settings file's lines that bound the log at maxLines; none for 0 (the default).
QByteArray logBound(int maxLines);

std::int64_t nowNs();
// Lets the event loop do what is pending (layout, paint) for ms milliseconds.
void settle(int ms = 300);

// A key pressed and released on a widget, as the keyboard sends them.
void pressKey(QWidget *w, int key, Qt::KeyboardModifiers modifiers);
// The time an act takes, with the events it leaves (layout, paint) done.
template <typename Act> double timedMs(Act act)
{
    const std::int64_t t0 = nowNs();
    act();
    QCoreApplication::processEvents();
    return double(nowNs() - t0) / 1e6;
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);
// The least-squares slope of y over x; 0 for fewer than two points.
double slope(const std::vector<double> &x, const std::vector<double> &y);
// CPU time of the calling thread, and of the whole process (user and system).
double threadCpuSeconds();
double processCpuSeconds();

// A moment, by the clock and by the CPU time of the calling thread.
struct Stamp
{
    std::int64_t wallNs = 0;
    double cpuSeconds = 0;
    static Stamp now() { return {nowNs(), threadCpuSeconds()}; }
};

// Resident set size now and its peak, in bytes, from /proc/self/status.
struct Rss
{
    qint64 now = 0;
    qint64 peak = 0;
};
Rss readRss();
// Lets the peak start again from the current size, so that earlier work does not
// count; false where the kernel does not allow it.
bool resetRssPeak();
// Bytes the heap has handed out and not taken back (allocator overhead included,
// free pages excluded): finer than the resident size, which moves by pages.
qint64 heapInUse();

// The device side: a pseudo-terminal whose master the benchmark writes (non-blocking);
// the program's serial link opens the slave like any serial device.
struct PtyPair
{
    int master = -1;
    QString slavePath;
};
PtyPair openPty(); // exits with code 2 when the system gives none

// Writes all of n bytes to a non-blocking fd, waiting while it is full, until done,
// an error (false, with errno's text in *error) or *stop.
bool writeAll(int fd, const char *p, size_t n, const std::atomic<bool> &stop, QString *error);

// Another process's CPU time (all its threads, user and system, from the scheduler's
// nanosecond counts) and resident size in bytes; 0 when it has gone.
double processCpuSecondsOf(qint64 pid);
qint64 residentOf(qint64 pid);

// A program the benchmark starts beside itself (the simulator, a program to compare
// with), ended when this goes.
class Child
{
public:
    Child(const QString &program, const QStringList &arguments,
          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool running() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

// The simulated controller on a pseudo-terminal of its own: the pivotrix-sim built
// beside the benchmark, or $PIVOTRIX_SIM.
struct Simulator
{
    Simulator();
    std::unique_ptr<Child> child;
    QString pty;     // the device to open
    QString failure; // empty when it runs
};

// The device's side of a benchmark: a thread that writes to a pseudo-terminal's master
// while the GUI thread runs the program, so that the program does its work alone. It
// runs its body once; the body writes with write() until it is done, write() fails or
// the benchmark stops it. What to write and when is the body's: one writer serves a
// flood, a trickle at the line's pace and a week made as it goes.
class Writer
{
public:
    using Body = std::function<void(Writer &)>;
    Writer(int fd, Body body);
    ~Writer() { stop(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void start();
    void stop();
    // For the body: writes all of n bytes, waiting while the terminal is full; false
    // when asked to stop, or on an error (kept for error()).
    bool write(const char *p, size_t n);
    bool stopping() const { return m_stop; }
    // The writing thread's CPU time so far, as of its last write; all of it after stop().
    double cpuSeconds() const { return m_cpu.load(std::memory_order_relaxed); }
    QString error() const { return m_error; } // after stop()

private:
    int m_fd;
    Body m_body;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpu{0};
    double m_cpu0 = 0;
    QString m_error;
};

// Settings and session records of the benchmark's own, in a throw-away folder: the
// user's are neither read nor written. Recording is on, as in the program, unless
// told otherwise; settings holds further keys for the settings file.
void useOwnFolders(const QTemporaryDir &dir, bool record, const QByteArray &settings = {});

// Parses the command line against the options given plus --help, --no-record and
// --antenna (the stations show the Antenna window too);
// on a bad line or --help prints the usage and exits (2, or 0 for --help).
// readNumber() reads an option's value, exiting with the usage when it is no number
// within [least, most]; fail() exits with a message and the usage.
// An option that takes a number, its default shown in the usage.
QCommandLineOption numberOption(const char *name, const char *what, double value);

struct CommandLine
{
    QCommandLineParser parser;
    explicit CommandLine(const QString &description, const QList<QCommandLineOption> &options);
    double readNumber(const QString &name, double least, double most) const;
    [[noreturn]] void fail(const QString &message) const;
    bool record() const { return !parser.isSet(QStringLiteral("no-record")); }
    bool antenna() const { return parser.isSet(QStringLiteral("antenna")); }
};

} // namespace bench
