// Trickles the controller's debug dump into the real windows at the serial line's
// real rate, the way a station meets it for hours, and measures:
//   - the share of one core the program takes (the process's CPU time, less the
//     writer thread's), with the console shown and with it hidden, for the dump
//     written one byte at a time and 16 bytes at a time (what USB adapters deliver),
//   - the delay from the CR that ends a line leaving the writer to the line being
//     painted in the log (shown console) or added to it (hidden console),
//   - event-loop wake-ups, receive events and paints per second, and the share of the
//     log's view a paint covers on average,
//   - the log's memory per line in steady state (after the first tenth of the lines),
//     when every line arrives on its own (each is laid out and painted, as in a
//     trickle) and when the same lines come in a flood.
// Beside each case with the console shown, CuteCom (a general serial terminal) takes
// the same dump in the same writes on a pseudo-terminal of its own, at the same time,
// under the X server in $DISPLAY or an Xvfb of the benchmark's own, and its process's
// CPU share is noted: the program's must be at most half of it. Each run's shares are
// printed as it ends.
// The dump is the full-build firmware's: five lines and the block's trailing line
// ends, about 480 bytes a block, back to back as with the fastest period.
//
// Usage: bench_trickle [--seconds N] [--runs N] [--rate BYTES_PER_S]
//                      [--memory-lines N] [--long SECONDS] [--no-cutecom]
// Each of the four cases runs --seconds (20) of wall time, --runs (3) times in turn;
// targets are judged on the medians. --long replaces the four cases by one long watch
// (16-byte writes, console shown) that notes the memory and CPU every minute and
// reports the memory's slope per line after the first five minutes, and the CPU of
// the first five minutes against the last five; the memory cases run after it.
// Past the log's bound (--memory-lines above it), the memory cases compare the heap
// of the full log fed each way. It runs offscreen unless QT_QPA_PLATFORM says
// otherwise; under X:  QT_QPA_PLATFORM=xcb tests/e2e/xvfb.sh bench_trickle
// Exit code: 0 all targets met, 1 a target missed (each one is named), 2 the run
// itself failed (bad options, lines lost or changed, an error reported).
#include "benchsupport.h"
#include "dump.h"
#include "station.h"

#include "link/seriallink.h"
#include "ui/errorguard.h"
#include "ui/logmemo.h"
#include "ui/u_frmDebug.h"
#include "ui/u_frmMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace bench;

// Targets the program must meet.
constexpr double MaxCpuShownPercent = 2.0;
constexpr double MaxCpuHiddenPercent = 1.0;
constexpr double MaxVisibleDelayMs = 50;
constexpr double MaxBytesPerLine = 300;
// The program's CPU share, console shown, over CuteCom's for the same dump and writes.
constexpr double MaxVsCuteCom = 0.5;
// Past the log's bound: the heap the full log holds, fed line by line, over fed in a flood.
constexpr double MaxFullLogRatio = 1.25;
// The dump's lines in one receive event of a flood.
constexpr qsizetype FloodBatchLines = 2500;

struct Options
{
    double seconds = 20;
    int runs = 3;
    int rate = 960; // bytes per second: 9600 bit/s, 8N1
    int memoryLines = 20000;
    double longSeconds = 0; // the long watch instead of the four cases
    bool record = true;
    bool cutecom = true;
    int writeSize = 0;  // only the cases of this write size (0: both)
    QString console;    // only the cases with the console "shown" or "hidden" (empty: both)
};

Options parseOptions()
{
    Options o;
    const bench::CommandLine cli(
        QStringLiteral("Feeds the real windows the controller's debug dump at the serial "
                       "line's rate."),
        {numberOption("seconds", "Seconds per case (at least 1).", o.seconds),
         numberOption("runs", "Runs; the median is reported.", o.runs),
         numberOption("rate", "Bytes per second.", o.rate),
         numberOption("memory-lines", "Lines of the memory cases (at least 100).", o.memoryLines),
         numberOption("long", "Seconds of one long watch instead of the four cases (0: none).",
                      o.longSeconds),
         numberOption("write-size", "Only the cases of this write size, 1 or 16 (0: both).",
                      o.writeSize),
         QCommandLineOption(QStringLiteral("console"),
                            QStringLiteral("Only the cases with the console shown or hidden."),
                            QStringLiteral("shown|hidden")),
         QCommandLineOption(QStringLiteral("no-cutecom"),
                            QStringLiteral("Do not measure CuteCom beside the program."))});
    o.seconds = cli.readNumber(QStringLiteral("seconds"), 1, 1e7);
    o.runs = int(cli.readNumber(QStringLiteral("runs"), 1, 100));
    o.rate = int(cli.readNumber(QStringLiteral("rate"), 1, 1e7));
    o.memoryLines = int(cli.readNumber(QStringLiteral("memory-lines"), 100, 1e7));
    o.longSeconds = cli.readNumber(QStringLiteral("long"), 0, 1e7);
    o.record = cli.record();
    o.cutecom = !cli.parser.isSet(QStringLiteral("no-cutecom"));
    o.writeSize = int(cli.readNumber(QStringLiteral("write-size"), 0, 16));
    if (o.writeSize != 0 && o.writeSize != 1 && o.writeSize != 16)
        cli.fail(QStringLiteral("--write-size takes 0, 1 or 16"));
    o.console = cli.parser.value(QStringLiteral("console"));
    if (!o.console.isEmpty() && o.console != u"shown" && o.console != u"hidden")
        cli.fail(QStringLiteral("--console takes shown or hidden"));
    Station::antennaShown = cli.antenna();
    return o;
}

// Notes paints of a widget and wake-ups of the event loop.
class Watch : public QObject
{
public:
    std::vector<std::int64_t> paintsAt;
    qint64 wakeUps = 0;
    double paintedViews = 0; // the area painted, in views of the whole log
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            paintsAt.push_back(nowNs());
            const QSize view = static_cast<QWidget *>(o)->size();
            qint64 area = 0;
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                area += qint64(r.width()) * r.height();
            if (!view.isEmpty())
                paintedViews += double(area) / (double(view.width()) * view.height());
        }
        return false;
    }
};

struct TrickleResult
{
    QString failure;
    double seconds = 0;
    double cpuPercent = 0;
    double delayMedianMs = 0;
    double delayMaxMs = 0;
    double linesPerSecond = 0;
    double wakeUpsPerSecond = 0;
    double rxEventsPerSecond = 0;
    double paintsPerSecond = 0;
    double paintedShare = 0; // of the log's view, per paint
};

struct XServer;

// CuteCom taking the same dump in the same writes on a pseudo-terminal of its own, fed at
// the same time as the program: both shares come from the same seconds of the machine,
// whose speed drifts from one minute to the next.
class CuteComBeside
{
public:
    CuteComBeside(const Options &o, int writeSize, const XServer &display);
    ~CuteComBeside();
    CuteComBeside(const CuteComBeside &) = delete;
    CuteComBeside &operator=(const CuteComBeside &) = delete;
    // Why CuteCom cannot be measured (it is then left out of the run), or empty.
    const QString &failure() const { return m_result.failure; }
    void start();
    double writerCpuSeconds() const { return m_writer ? m_writer->cpuSeconds() : 0; }
    void finish();
    // Its share over the run, once finished.
    const TrickleResult &result() const { return m_result; }

private:
    TrickleResult m_result;
    Dump m_dump;
    PtyPair m_pty;
    QTemporaryDir m_home;
    std::unique_ptr<Child> m_cutecom;
    std::unique_ptr<PacedWriter> m_writer;
    std::int64_t m_t0 = 0;
    double m_cpu0 = 0;
};

TrickleResult runTrickle(const Options &o, int writeSize, bool shown, CuteComBeside *beside)
{
    TrickleResult r;
    const Dump dump = makeDump(qsizetype(o.seconds * o.rate) + 4096);
    Station station(shown);
    if (!station.failure.isEmpty() || station.lines() != 0) {
        r.failure =
            station.failure.isEmpty() ? QStringLiteral("the log is not empty") : station.failure;
        return r;
    }

    Watch watch;
    station.memo->viewport()->installEventFilter(&watch);
    // A line counts as shown at the first paint after it was added; a hidden log is
    // never painted, so there it counts when it is added.
    std::vector<std::int64_t> addedAt;
    QObject::connect(station.memo, &QPlainTextEdit::blockCountChanged, station.memo, [&](int) {
        const std::int64_t t = nowNs();
        while (int(addedAt.size()) < station.lines())
            addedAt.push_back(t);
    });
    qint64 rxEvents = 0;
    QObject::connect(&station.main->serial(), &pivotrix::SerialLink::OnRxData, station.memo,
                     [&rxEvents] { ++rxEvents; });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     station.memo, [&watch] { ++watch.wakeUps; });

    PacedWriter writer(station.pty.master, dump, writeSize, o.rate);
    if (beside)
        beside->start();
    const std::int64_t t0 = nowNs();
    const double cpu0 = processCpuSeconds();
    const double besideCpu0 = beside ? beside->writerCpuSeconds() : 0;
    writer.start();
    QEventLoop loop;
    QTimer::singleShot(int(o.seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu1 = processCpuSeconds();
    const double besideCpu = beside ? beside->writerCpuSeconds() - besideCpu0 : 0;
    const std::int64_t t1 = nowNs();
    writer.stop();
    if (beside)
        beside->finish();
    station.memo->viewport()->removeEventFilter(&watch);
    // What the counters count lives no longer than this function; the windows do.
    QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, station.memo, nullptr);
    QObject::disconnect(station.memo, nullptr, station.memo, nullptr);
    QObject::disconnect(&station.main->serial(), nullptr, station.memo, nullptr);

    r.seconds = double(t1 - t0) / 1e9;
    r.cpuPercent = 100 * (cpu1 - cpu0 - writer.cpuSeconds() - besideCpu) / r.seconds;
    r.wakeUpsPerSecond = double(watch.wakeUps) / r.seconds;
    r.rxEventsPerSecond = double(rxEvents) / r.seconds;
    r.paintsPerSecond = double(watch.paintsAt.size()) / r.seconds;
    r.paintedShare =
        watch.paintsAt.empty() ? 0 : watch.paintedViews / double(watch.paintsAt.size());
    r.linesPerSecond = double(addedAt.size()) / r.seconds;
    if (!writer.error().isEmpty()) {
        r.failure = QStringLiteral("writing to the pseudo-terminal failed: ") + writer.error();
        return r;
    }

    std::vector<double> delays;
    for (size_t k = 0; k < addedAt.size() && k < dump.lineEnds.size(); ++k) {
        const std::int64_t sent = writer.sentAt(dump.lineEnds[k]);
        std::int64_t seen = addedAt[k];
        if (shown) {
            const auto paint =
                std::lower_bound(watch.paintsAt.begin(), watch.paintsAt.end(), addedAt[k]);
            if (paint == watch.paintsAt.end())
                continue; // added in the last moment, painted after the measurement
            seen = *paint;
        }
        if (sent > 0)
            delays.push_back(double(seen - sent) / 1e6);
    }
    r.delayMedianMs = median(delays);
    r.delayMaxMs = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    if (addedAt.size() < size_t(o.seconds * o.rate / 200)) // a 480-byte block brings 9 lines
        r.failure = QStringLiteral("only %1 lines arrived").arg(addedAt.size());
    else
        r.failure = station.check(expectedLines(dump, addedAt.size()));
    return r;
}

// An X server for CuteCom: the one in $DISPLAY, else an Xvfb of our own.
struct XServer
{
    std::unique_ptr<Child> xvfb;
    QString name;
    QString failure;
    XServer()
    {
        name = qEnvironmentVariable("DISPLAY");
        if (!name.isEmpty())
            return;
        // Xvfb picks a free display itself and says which on its standard output.
        xvfb = std::make_unique<Child>(QStringLiteral("Xvfb"),
                                       QStringList{"-displayfd", "1", "-screen", "0",
                                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        if (xvfb->running() && xvfb->process.waitForReadyRead(10000))
            name = u':' + QString::fromLatin1(xvfb->process.readLine()).trimmed();
        if (name.size() < 2)
            failure = QStringLiteral("no X server for CuteCom: Xvfb did not start");
    }
};

// Whether process pid has `path` open.
bool holds(qint64 pid, const QString &path)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds + u'/' + fd) == path)
            return true;
    return false;
}

CuteComBeside::CuteComBeside(const Options &o, int writeSize, const XServer &display)
    : m_dump(makeDump(qsizetype(o.seconds * o.rate) + 4096))
    , m_pty(openPty())
{
    if (!display.failure.isEmpty()) {
        m_result.failure = display.failure;
        return;
    }
    QDir(m_home.path()).mkpath(QStringLiteral(".config/CuteCom"));
    QFile conf(m_home.path() + QStringLiteral("/.config/CuteCom/CuteCom5.conf"));
    // Hardware flow control: with none, CuteCom lowers DTR and RTS on opening, which a
    // pseudo-terminal refuses, and it closes the port again; a pseudo-terminal ignores
    // the flow control itself.
    if (!conf.open(QIODevice::WriteOnly) ||
        conf.write("[sessions]\n1\\BaudRate=9600\n1\\DataBits=8\n1\\Device=" +
                   m_pty.slavePath.toLocal8Bit() +
                   "\n1\\FlowControl=1\n1\\OpenMode=1\n1\\Parity=0\n1\\StopBits=1\n"
                   "1\\autoReconnect=false\n1\\name=Default\n1\\showCtrlCharacters=false\n"
                   "1\\showTimestamp=false\nsize=1\n") < 0) {
        m_result.failure = QStringLiteral("cannot write CuteCom's settings");
        return;
    }
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("DISPLAY"), display.name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_cutecom = std::make_unique<Child>(QStringLiteral("cutecom"), QStringList{}, env);
    if (!m_cutecom->running()) {
        m_result.failure = QStringLiteral("CuteCom did not start (Debian package cutecom)");
        return;
    }
    // Its "Open" button is the first control of its window, at the top left.
    QProcess xdotool;
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  {"search", "--sync", "--onlyvisible", "--pid", QString::number(m_cutecom->pid()),
                   "--name", "CuteCom", "mousemove", "--window", "%1", "50", "44", "click", "1"});
    xdotool.waitForFinished(15000);
    for (int i = 0; i < 50 && !holds(m_cutecom->pid(), m_pty.slavePath); ++i)
        settle(100);
    if (!holds(m_cutecom->pid(), m_pty.slavePath)) {
        m_result.failure = QStringLiteral("CuteCom did not open its port");
        return;
    }
    settle(500);
    m_writer = std::make_unique<PacedWriter>(m_pty.master, m_dump, writeSize, o.rate);
}

CuteComBeside::~CuteComBeside()
{
    if (m_writer)
        m_writer->stop();
    m_writer.reset();
    ::close(m_pty.master);
}

void CuteComBeside::start()
{
    m_t0 = nowNs();
    m_cpu0 = processCpuSecondsOf(m_cutecom->pid());
    m_writer->start();
}

void CuteComBeside::finish()
{
    TrickleResult &r = m_result;
    const double cpu1 = processCpuSecondsOf(m_cutecom->pid());
    r.seconds = double(nowNs() - m_t0) / 1e9;
    m_writer->stop();
    r.cpuPercent = 100 * (cpu1 - m_cpu0) / r.seconds;
    if (!m_writer->error().isEmpty())
        r.failure =
            QStringLiteral("writing to CuteCom's pseudo-terminal failed: ") + m_writer->error();
}

// One long watch at the line's rate: every minute, the log's lines, the heap in use,
// the resident size and the minute's CPU share (the writer's own time left out).
struct LongSample
{
    double minutes = 0;
    int lines = 0;
    qint64 heap = 0;
    qint64 rss = 0;
    double cpuPercent = 0;
};

struct LongResult
{
    QString failure;
    std::vector<LongSample> samples;
    double heapSlope = 0; // bytes per line, after the first five minutes
    double rssSlope = 0;
    double cpuFirst = 0; // median CPU share of the first five minutes, and of the last
    double cpuLast = 0;
};

LongResult runLong(const Options &o)
{
    constexpr int WriteSize = 16;
    constexpr double SettleMinutes = 5;
    LongResult r;
    const Dump dump = makeDump(qsizetype(o.longSeconds * o.rate) + 4096);
    Station station(true);
    if (!station.failure.isEmpty()) {
        r.failure = station.failure;
        return r;
    }
    PacedWriter writer(station.pty.master, dump, WriteSize, o.rate);
    const std::int64_t t0 = nowNs();
    double lastCpu = processCpuSeconds();
    std::int64_t lastAt = t0;
    double lastWriterCpu = 0;
    std::printf("  %8s %9s %10s %10s %7s\n", "minutes", "lines", "heap MiB", "resident", "CPU %");
    const auto sample = [&] {
        LongSample s;
        const std::int64_t at = nowNs();
        const double cpu = processCpuSeconds();
        const double writerCpu = writer.cpuSeconds();
        s.minutes = double(at - t0) / 60e9;
        s.lines = station.lines();
        s.heap = heapInUse();
        s.rss = readRss().now;
        s.cpuPercent =
            100 * (cpu - lastCpu - (writerCpu - lastWriterCpu)) / (double(at - lastAt) / 1e9);
        lastCpu = cpu;
        lastAt = at;
        lastWriterCpu = writerCpu;
        r.samples.push_back(s);
        std::printf("  %8.1f %9d %10.2f %10.2f %7.2f\n", s.minutes, s.lines,
                    double(s.heap) / (1 << 20), double(s.rss) / (1 << 20), s.cpuPercent);
        std::fflush(stdout);
    };
    QTimer minute;
    minute.setInterval(60'000);
    QObject::connect(&minute, &QTimer::timeout, &minute, sample);
    writer.start();
    minute.start();
    QEventLoop loop;
    QTimer::singleShot(int(o.longSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    minute.stop();
    writer.stop();
    if (!writer.error().isEmpty()) {
        r.failure = QStringLiteral("writing to the pseudo-terminal failed: ") + writer.error();
        return r;
    }

    std::vector<double> lines, heap, rss, first, last;
    for (const LongSample &s : r.samples) {
        if (s.minutes <= SettleMinutes + 0.5)
            first.push_back(s.cpuPercent);
        if (s.minutes >= r.samples.back().minutes - SettleMinutes + 0.5)
            last.push_back(s.cpuPercent);
        if (s.minutes < SettleMinutes - 0.5)
            continue;
        lines.push_back(s.lines);
        heap.push_back(double(s.heap));
        rss.push_back(double(s.rss));
    }
    r.heapSlope = slope(lines, heap);
    r.rssSlope = slope(lines, rss);
    r.cpuFirst = median(first);
    r.cpuLast = median(last);
    // Short of the bound, every line is still in the log, in order.
    const auto *log = qobject_cast<const pivotrix::LogMemo *>(station.memo);
    if (log && station.lines() < log->maxLines())
        r.failure = station.check(expectedLines(dump, size_t(station.lines())));
    return r;
}

// The log's memory per line once it is past its first lines, when each line is
// added and painted on its own (as lines trickle in), and when they come in a flood.
struct MemoryResult
{
    QString failure;
    double trickleHeap = 0; // bytes per line
    double trickleRss = 0;
    double floodHeap = 0;
    double floodRss = 0;
    // The heap the log holds at the end, above the empty log's, fed each way.
    qint64 trickleTotal = 0;
    qint64 floodTotal = 0;
    int bound = 0; // the log's
};

// Hands the dump's first `lines` lines to the log as the main window does, each alone
// and painted before the next (as lines that trickle in: the serial line's pace, tested
// above, would only make this slower), or in batches of a flood's size (what the link
// hands over per event, about 128 KiB of the dump).
QString feed(Station &station, const QStringList &expected, bool oneByOne, qint64 *heap,
             qint64 *rss, qint64 *total)
{
    const qsizetype warmUp = expected.size() / 10;
    ::malloc_trim(0);
    const qint64 empty = heapInUse();
    const auto log = [&station, &expected](qsizetype from, qsizetype to) {
        QString text;
        for (qsizetype k = from; k < to; ++k)
            text += expected.at(k) + u'\n';
        emit station.windows.conversation.linesLogged(text);
        QCoreApplication::processEvents(); // the paint of what was added
    };
    const qsizetype step = oneByOne ? 1 : FloodBatchLines;
    for (qsizetype k = 0; k < warmUp; k += step)
        log(k, std::min(k + step, warmUp));
    settle(200);
    ::malloc_trim(0); // what the heap has free goes back, so that resident means in use
    *heap = heapInUse();
    *rss = readRss().now;
    for (qsizetype k = warmUp; k < expected.size(); k += step)
        log(k, std::min(k + step, expected.size()));
    settle(300);
    ::malloc_trim(0);
    *heap = heapInUse() - *heap;
    *rss = readRss().now - *rss;
    *total = heapInUse() - empty;
    // Past the bound the log holds the newest lines under its first line's note.
    const auto *memo = qobject_cast<const pivotrix::LogMemo *>(station.memo);
    if (memo && expected.size() > memo->maxLines())
        return station.checkFrom(0, QStringList{station.memo->document()->firstBlock().text()} +
                                        expected.mid(expected.size() -
                                                     station.memo->document()->blockCount() + 2));
    return station.check(expected);
}

MemoryResult runMemory(const Options &o)
{
    MemoryResult m;
    Dump dump = makeDump(0);
    while (dump.lineEnds.size() < size_t(o.memoryLines))
        dump = makeDump(dump.bytes.size() * 2 + 4096);
    const QStringList expected = expectedLines(dump, size_t(o.memoryLines));
    const double counted = double(expected.size() - expected.size() / 10);
    for (const bool oneByOne : {true, false}) {
        Station station(true);
        qint64 heap = 0, rss = 0, total = 0;
        const QString failure = feed(station, expected, oneByOne, &heap, &rss, &total);
        (oneByOne ? m.trickleTotal : m.floodTotal) = total;
        if (const auto *log = qobject_cast<const pivotrix::LogMemo *>(station.memo))
            m.bound = log->maxLines();
        if (!failure.isEmpty() && m.failure.isEmpty())
            m.failure = failure;
        (oneByOne ? m.trickleHeap : m.floodHeap) = double(heap) / counted;
        (oneByOne ? m.trickleRss : m.floodRss) = double(rss) / counted;
    }
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::Process process(argc, argv);
    const Options o = parseOptions();
    process.useOwnFolders(o.record);

    std::printf("Pivotrix trickle: the full build's debug dump at %d bytes/s, %.0f s a case, "
                "%d runs, platform %s\n\n",
                o.rate, o.seconds, o.runs, qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    struct Case
    {
        int writeSize;
        bool shown;
        std::vector<TrickleResult> runs;
        std::vector<TrickleResult> cutecom; // beside the cases with the console shown
    };
    std::vector<Case> cases;
    LongResult watch;
    if (o.longSeconds > 0) {
        std::printf("  one long watch of %.0f s: 16-byte writes, console shown\n", o.longSeconds);
        watch = runLong(o);
    } else {
        for (const Case &c : {Case{1, true, {}, {}}, Case{16, true, {}, {}},
                              Case{1, false, {}, {}}, Case{16, false, {}, {}}}) {
            if ((o.writeSize == 0 || c.writeSize == o.writeSize) &&
                (o.console.isEmpty() || c.shown == (o.console == u"shown")))
                cases.push_back(c);
        }
    }
    std::unique_ptr<XServer> display;
    if (o.cutecom && !cases.empty())
        display = std::make_unique<XServer>();
    for (int run = 0; run < o.runs && !cases.empty(); ++run) {
        QStringList shares; // each case's CPU this run, for the spread between runs
        for (Case &c : cases) {
            std::unique_ptr<CuteComBeside> beside;
            if (display && c.shown)
                beside = std::make_unique<CuteComBeside>(o, c.writeSize, *display);
            c.runs.push_back(
                runTrickle(o, c.writeSize, c.shown,
                           beside && beside->failure().isEmpty() ? beside.get() : nullptr));
            QString share = QStringLiteral("%1-byte %2 %3 %")
                                .arg(c.writeSize)
                                .arg(c.shown ? "shown" : "hidden")
                                .arg(c.runs.back().cpuPercent, 0, 'f', 2);
            if (beside) {
                c.cutecom.push_back(beside->result());
                share +=
                    QStringLiteral(" (CuteCom %1 %)").arg(beside->result().cpuPercent, 0, 'f', 2);
            }
            shares << share;
        }
        std::printf("  run %d of %d done: %s\n", run + 1, o.runs, qPrintable(shares.join(", ")));
        std::fflush(stdout);
    }
    const MemoryResult memory = runMemory(o);

    Verdict verdict;
    QStringList &failures = verdict.failures;
    QStringList &missed = verdict.missed;
    verdict.reportErrors(process.errors);
    if (!memory.failure.isEmpty())
        failures << QStringLiteral("memory: ") + memory.failure;
    if (!watch.failure.isEmpty())
        failures << QStringLiteral("long watch: ") + watch.failure;

    if (!cases.empty()) {
        std::printf("\n  %-28s %8s %8s %8s %8s %8s %8s %8s %8s  %s\n", "case (medians)", "CPU %",
                    "delay", "max", "lines/s", "wakes/s", "rx/s", "paints/s", "painted", "verdict");
        std::printf("  %-28s %8s %8s %8s %8s %8s %8s %8s %8s\n", "", "", "ms p50", "ms", "", "", "",
                    "", "% view");
    }
    QStringList summary;
    for (const Case &c : cases) {
        std::vector<double> cpu, delay, delayMax, lines, wakes, rx, paints, share;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const TrickleResult &t = c.runs[i];
            if (!t.failure.isEmpty())
                failures << QStringLiteral("%1-byte writes, console %2, run %3: %4")
                                .arg(c.writeSize)
                                .arg(c.shown ? "shown" : "hidden")
                                .arg(i + 1)
                                .arg(t.failure);
            cpu.push_back(t.cpuPercent);
            delay.push_back(t.delayMedianMs);
            delayMax.push_back(t.delayMaxMs);
            lines.push_back(t.linesPerSecond);
            wakes.push_back(t.wakeUpsPerSecond);
            rx.push_back(t.rxEventsPerSecond);
            paints.push_back(t.paintsPerSecond);
            share.push_back(100 * t.paintedShare);
        }
        const double cpuLimit = c.shown ? MaxCpuShownPercent : MaxCpuHiddenPercent;
        const bool cpuOk = median(cpu) <= cpuLimit;
        const bool delayOk = median(delayMax) <= MaxVisibleDelayMs;
        const QString name = QStringLiteral("%1-byte writes, console %2")
                                 .arg(c.writeSize)
                                 .arg(c.shown ? "shown" : "hidden");
        if (!cpuOk)
            missed << QStringLiteral("%1: CPU above %2 %").arg(name).arg(cpuLimit);
        if (!delayOk)
            missed << QStringLiteral("%1: a line took more than %2 ms to show")
                          .arg(name)
                          .arg(MaxVisibleDelayMs);
        std::printf("  %-28s %8.2f %8.1f %8.1f %8.1f %8.0f %8.0f %8.1f %8.1f  %s\n",
                    qPrintable(name), median(cpu), median(delay), median(delayMax), median(lines),
                    median(wakes), median(rx), median(paints), median(share),
                    cpuOk && delayOk ? "ok" : "MISSED");
        summary << QStringLiteral("cpu_%1_%2=%3 maxdelay_%1_%2=%4")
                       .arg(c.writeSize)
                       .arg(c.shown ? "shown" : "hidden")
                       .arg(median(cpu), 0, 'f', 2)
                       .arg(median(delayMax), 0, 'f', 1);
        if (c.cutecom.empty())
            continue;
        std::vector<double> theirs;
        for (size_t i = 0; i < c.cutecom.size(); ++i) {
            if (!c.cutecom[i].failure.isEmpty())
                failures << QStringLiteral("CuteCom, %1-byte writes, run %2: %3")
                                .arg(c.writeSize)
                                .arg(i + 1)
                                .arg(c.cutecom[i].failure);
            theirs.push_back(c.cutecom[i].cpuPercent);
        }
        const double ratio = median(theirs) > 0 ? median(cpu) / median(theirs) : 0;
        const bool ratioOk = ratio <= MaxVsCuteCom;
        if (!ratioOk)
            missed << QStringLiteral("%1: %2x CuteCom's CPU, target <= %3x")
                          .arg(name)
                          .arg(ratio, 0, 'f', 2)
                          .arg(MaxVsCuteCom);
        std::printf("  %-28s %8.2f  (the program %.2fx of it, target <= %.1fx)  %s\n",
                    qPrintable(QStringLiteral("  CuteCom, %1-byte writes").arg(c.writeSize)),
                    median(theirs), ratio, MaxVsCuteCom, ratioOk ? "ok" : "MISSED");
        summary
            << QStringLiteral("cpu_%1_cutecom=%2").arg(c.writeSize).arg(median(theirs), 0, 'f', 2);
    }
    if (!cases.empty())
        std::printf("  (CPU: share of one core, target <= %.0f %% shown, <= %.0f %% hidden; "
                    "delay: CR written to line painted, or added when hidden, target <= %.0f "
                    "ms)\n",
                    MaxCpuShownPercent, MaxCpuHiddenPercent, MaxVisibleDelayMs);

    // Within the log's bound, memory per line; past it, the full log's memory either way.
    const bool pastBound = o.memoryLines > memory.bound;
    const double fullRatio =
        memory.floodTotal > 0 ? double(memory.trickleTotal) / double(memory.floodTotal) : 0;
    const bool memOk = pastBound
                           ? fullRatio <= MaxFullLogRatio
                           : std::max(memory.trickleHeap, memory.floodHeap) <= MaxBytesPerLine;
    if (!memOk)
        missed << (pastBound ? QStringLiteral("the full log holds more than %1x the heap fed "
                                              "line by line than in a flood")
                                   .arg(MaxFullLogRatio)
                             : QStringLiteral("more than %1 bytes of heap per logged line")
                                   .arg(MaxBytesPerLine));
    std::printf("\n  memory per logged line, %d lines of the dump, steady state (after the "
                "first tenth)\n",
                o.memoryLines);
    std::printf("  %-40s %10.1f bytes heap %10.1f bytes resident\n", "each line on its own",
                memory.trickleHeap, memory.trickleRss);
    std::printf("  %-40s %10.1f bytes heap %10.1f bytes resident\n", "the same lines in a flood",
                memory.floodHeap, memory.floodRss);
    std::printf("  %-40s %10.2f MiB heap, each line on its own; %.2f MiB in a flood\n",
                "the log at the end", double(memory.trickleTotal) / (1 << 20),
                double(memory.floodTotal) / (1 << 20));
    if (pastBound)
        std::printf("  past the bound of %d lines: the full log fed line by line holds %.2fx "
                    "the heap of the flood's, target <= %.2f: %s\n\n",
                    memory.bound, fullRatio, MaxFullLogRatio, memOk ? "ok" : "MISSED");
    else
        std::printf("  target <= %.0f bytes of heap per line: %s\n\n", MaxBytesPerLine,
                    memOk ? "ok" : "MISSED");

    if (o.longSeconds > 0) {
        const bool slopeOk = watch.heapSlope <= MaxBytesPerLine;
        if (!slopeOk)
            missed << QStringLiteral("the long watch's heap grew more than %1 bytes per line")
                          .arg(MaxBytesPerLine);
        std::printf("  long watch, after its first five minutes: %.1f bytes heap and %.1f bytes "
                    "resident per line (%.2fx the flood's heap per line): %s\n",
                    watch.heapSlope, watch.rssSlope,
                    memory.floodHeap > 0 ? watch.heapSlope / memory.floodHeap : 0.0,
                    slopeOk ? "ok" : "MISSED");
        std::printf("  CPU, median of a minute: %.2f %% in the first five minutes, %.2f %% in "
                    "the last five\n\n",
                    watch.cpuFirst, watch.cpuLast);
        summary << QStringLiteral("long_heap_per_line=%1 long_rss_per_line=%2 long_cpu_first=%3 "
                                  "long_cpu_last=%4")
                       .arg(watch.heapSlope, 0, 'f', 1)
                       .arg(watch.rssSlope, 0, 'f', 1)
                       .arg(watch.cpuFirst, 0, 'f', 2)
                       .arg(watch.cpuLast, 0, 'f', 2);
    }

    return verdict.finish(
        "BENCH_TRICKLE",
        QString::asprintf("rate=%d seconds=%.0f runs=%d %s heap_per_line_trickle=%.1f "
                          "heap_per_line_flood=%.1f",
                          o.rate, o.seconds, o.runs, qPrintable(summary.join(u' ')),
                          memory.trickleHeap, memory.floodHeap));
}
