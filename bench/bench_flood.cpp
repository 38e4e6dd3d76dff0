// Floods the console with lines through a real pseudo-terminal, into the real windows,
// and measures in one run:
//   - end-to-end lines per second, from the first byte written until the log holds
//     the last line,
//   - the cost per line over the first and the last 10% of the lines, as CPU time
//     of the GUI thread, which other load on the machine hardly changes (a cost that
//     grows with the log shows as a ratio above 1; wall-clock figures are shown too),
//   - memory per logged line (peak resident size during and after the flood, less
//     the size before it),
//   - the longest stall of the GUI thread's event loop during the flood,
// and, as references in the same run, the bare cost of the widget (the same lines
// appended straight to a LogMemo, in pieces large enough that larger ones gain
// nothing) and the naive per-line method (append one line, then fetch the whole text
// to put the caret at its end) on a smaller count.
//
// Usage: bench_flood [--lines N] [--line-bytes N] [--runs N] [--naive-lines N]
//                    [--bare-batch N]
// The flood and the bare reference take turns --runs times (3 by default) and the
// targets are judged on the median of the runs, so that a burst of other load on the
// machine does not decide the verdict; memory is judged on the first run, the only
// one that starts from a fresh heap. Every run checks that each line arrived once,
// whole and in order, and that the caret and the view follow the end of the log.
// It runs offscreen unless QT_QPA_PLATFORM says otherwise; under X it also runs as
//   QT_QPA_PLATFORM=xcb tests/e2e/xvfb.sh bench_flood
// Exit code: 0 all targets met, 1 a target missed (each one is named), 2 the run
// itself failed (bad options, lost or reordered lines, an error reported).
#include "benchsupport.h"
#include "station.h"

#include "link/lineassembler.h"
#include "link/seriallink.h"
#include "ui/errorguard.h"
#include "ui/logmemo.h"
#include "ui/u_frmDebug.h"
#include "ui/u_frmMain.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <poll.h>
#include <time.h>

namespace {

using namespace bench;

// Targets the program must meet.
constexpr double MinRateVsBare = 0.75;
constexpr double MaxLastFirstRatio = 1.5;
constexpr double MaxBytesPerLine = 260;
constexpr double MaxStallMs = 50;

constexpr std::chrono::milliseconds TickInterval{5};
constexpr std::chrono::seconds NoProgressTimeout{60};

// The cost per line between two moments, in microseconds.
struct Cost
{
    double cpuUs = 0;
    double wallUs = 0;
    static Cost between(const Stamp &a, const Stamp &b, qint64 lines)
    {
        if (lines <= 0)
            return {};
        return {(b.cpuSeconds - a.cpuSeconds) * 1e6 / double(lines),
                double(b.wallNs - a.wallNs) / 1e3 / double(lines)};
    }
};

double ratioOf(double last, double first)
{
    return first > 0 ? last / first : 0;
}

struct Options
{
    qint64 lines = 1000000;
    int lineBytes = 40;
    qint64 naiveLines = 20000;
    qint64 bareBatch = 20000;
    int runs = 3;
    qint64 maxLines = 0; // the log's bound from the settings file; 0: the program's own
    bool record = true;
};

Options parseOptions()
{
    Options o;
    const bench::CommandLine cli(
        QStringLiteral("Floods the real windows with lines through a pseudo-terminal."),
        {numberOption("lines", "Lines to send (at least 10).", o.lines),
         numberOption("line-bytes", "Bytes per line, CR LF included.", o.lineBytes),
         numberOption("runs", "Runs; the median is reported.", o.runs),
         numberOption("naive-lines", "Lines for the naive reference (at least 10).", o.naiveLines),
         numberOption("bare-batch", "Lines per edit of the bare widget.", o.bareBatch),
         numberOption("max-lines", "The log's bound, as [Log] MaxLines; 0: the program's default.",
                      o.maxLines)});
    // Ten lines at least, so that a tenth of them is one line. A line carries its number
    // in its first 8 characters, and stays short enough for the log to show it whole.
    o.lines = qint64(cli.readNumber(QStringLiteral("lines"), 10, 1e9));
    o.lineBytes = int(cli.readNumber(QStringLiteral("line-bytes"), 10,
                                     double(pivotrix::LineAssembler::MaxLineBytes + 2)));
    o.runs = int(cli.readNumber(QStringLiteral("runs"), 1, 100));
    o.naiveLines = qint64(cli.readNumber(QStringLiteral("naive-lines"), 10, 1e9));
    o.bareBatch = qint64(cli.readNumber(QStringLiteral("bare-batch"), 1, 1e9));
    o.maxLines = qint64(cli.readNumber(QStringLiteral("max-lines"), 0, 1e9));
    o.record = cli.record();
    Station::antennaShown = cli.antenna();
    return o;
}

// Line i as the device sends it, without its CR LF: width printable characters that
// differ from line to line, so a lost or repeated line shows.
void makeLine(qint64 i, int width, char *out)
{
    char head[64];
    const int n = std::snprintf(head, sizeof head, "L%07lld AZ=%03d EL=%02d ", (long long)i,
                                int(i * 7 % 360), int(i * 3 % 90));
    for (int k = 0; k < width; ++k)
        out[k] = k < n ? head[k] : char('a' + (i + k) % 26);
}

// The lines [from, to) as the log shows them, each ended by '\n'.
QString renderedLines(qint64 from, qint64 to, int width)
{
    QByteArray bytes(qsizetype((to - from) * (width + 1)), Qt::Uninitialized);
    char *p = bytes.data();
    for (qint64 i = from; i < to; ++i) {
        makeLine(i, width, p);
        p[width] = '\n';
        p += width + 1;
    }
    return QString::fromLatin1(bytes);
}

// Writes all lines as fast as the other side takes them (a Writer's body), noting when
// the first byte went out.
void flood(Writer &w, const Options &o, std::atomic<std::int64_t> &firstByteNs)
{
    const int width = o.lineBytes - 2;
    const qint64 perChunk = std::max<qint64>(1, 65536 / o.lineBytes);
    std::vector<char> buf(size_t(perChunk * o.lineBytes));
    for (qint64 i = 0; i < o.lines && !w.stopping();) {
        const qint64 n = std::min(perChunk, o.lines - i);
        char *p = buf.data();
        for (qint64 k = 0; k < n; ++k, p += o.lineBytes) {
            makeLine(i + k, width, p);
            p[width] = '\r';
            p[width + 1] = '\n';
        }
        if (i == 0)
            firstByteNs = nowNs();
        if (!w.write(buf.data(), size_t(n * o.lineBytes)))
            break;
        i += n;
    }
}

// Counts paints of a widget.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

struct EndToEnd
{
    bool completed = false;
    QString failure;
    double seconds = 0;
    double linesPerSecond = 0;
    Cost first;       // the first 10% of the lines
    Cost last;        // the last 10%
    double ratio = 0; // of the CPU costs
    qint64 rssBefore = 0;
    qint64 rssPeak = 0;
    bool peakFromKernel = false;
    double bytesPerLine = 0;
    double maxStallMs = 0;
    double stallCpuMs = 0; // CPU time the GUI thread spent in that stall
    double guiCpuSeconds = 0;
    double writerCpuSeconds = 0;
    qint64 rxEvents = 0;
    qint64 batches = 0;
    int paints = 0;
    QSize logSize{571, 522}; // the console's log, for the references: size,
    QFont logFont;           // font
    qreal logTabStop = 80;   // and tab stops
    bool logUndo = false;    // the log keeps an undo stack: memory for nothing
    qint64 keptLines = 0;    // the lines the log holds at the end
    // With the log as the flood left it: the operator's keys and copies, in ms, and
    // what the clipboard holds of the whole log, in MiB of resident memory.
    double homeMs = 0;
    double endMs = 0;
    double copyAllMs = 0;
    double selectCopyMs = 0;
    double clipboardMiB = 0;
};

EndToEnd runEndToEnd(const Options &o)
{
    EndToEnd r;
    Station station(true);
    if (!station.failure.isEmpty()) {
        r.failure = station.failure;
        return r;
    }
    QPlainTextEdit *memo = station.memo;
    r.logSize = memo->size();
    r.logFont = memo->font();
    r.logTabStop = memo->tabStopDistance();
    r.logUndo = memo->isUndoRedoEnabled();
    if (!station.console->isVisible() || station.lines() != 0) {
        r.failure = QStringLiteral("the console is not shown empty (but for the port's "
                                   "opening) before the flood");
        return r;
    }

    QTextDocument *doc = memo->document();
    const qint64 tenth = (o.lines + 9) / 10;
    const qint64 firstMark = tenth;
    const qint64 lastMark = o.lines - tenth;
    // The first segment runs from the start to the insert that reaches firstMark, the
    // last one from the last insert short of lastMark to the end: each holds at least
    // a tenth of the lines, whatever the size of the inserts.
    Stamp start, firstMarkAt, lastMarkFrom, endAt;
    bool firstMarked = false, ended = false;
    qint64 linesAtFirst = 0, linesBeforeLast = 0, linesNow = 0;

    QEventLoop loop;
    QObject::connect(&station.main->serial(), &pivotrix::SerialLink::OnRxData, &loop,
                     [&r] { ++r.rxEvents; });
    // Lines are counted as logged: the log's own count drops when its oldest lines leave.
    qint64 linesLogged = 0;
    QObject::connect(&station.windows.conversation, &pivotrix::Conversation::linesLogged, &loop,
                     [&linesLogged](const QString &lines) { linesLogged += lines.count(u'\n'); });
    QObject::connect(memo, &QPlainTextEdit::blockCountChanged, &loop, [&](int) {
        const Stamp t = Stamp::now();
        if (linesLogged == linesNow)
            return; // lines left the log
        ++r.batches;
        linesNow = linesLogged;
        if (!firstMarked && linesNow >= firstMark) {
            firstMarked = true;
            firstMarkAt = t;
            linesAtFirst = linesNow;
        }
        if (linesNow < lastMark) {
            lastMarkFrom = t;
            linesBeforeLast = linesNow;
        }
        if (!ended && linesNow >= o.lines) {
            ended = true;
            endAt = t;
            loop.quit();
        }
    });
    PaintCounter paints;
    memo->viewport()->installEventFilter(&paints);

    // The event loop's pulse: a tick every TickInterval; the longest gap between two
    // ticks is the longest time the GUI thread could not react. The CPU time it spent
    // meanwhile tells the program's own work from a thread kept waiting by the machine.
    Stamp lastTick;
    std::int64_t maxGapNs = 0;
    double maxGapCpu = 0;
    qint64 ticks = 0, rssSampled = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(TickInterval);
    QObject::connect(&pulse, &QTimer::timeout, &loop, [&] {
        const Stamp t = Stamp::now();
        if (t.wallNs - lastTick.wallNs > maxGapNs) {
            maxGapNs = t.wallNs - lastTick.wallNs;
            maxGapCpu = t.cpuSeconds - lastTick.cpuSeconds;
        }
        lastTick = t;
        if (++ticks % 20 == 0)
            rssSampled = std::max(rssSampled, readRss().now);
    });

    // Gives up when the log stops growing, rather than waiting for ever.
    qint64 watchedLines = -1;
    std::int64_t lastProgressNs = nowNs();
    QTimer watchdog;
    watchdog.setInterval(1000);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (linesNow != watchedLines) {
            watchedLines = linesNow;
            lastProgressNs = nowNs();
        } else if (nowNs() - lastProgressNs > std::chrono::nanoseconds(NoProgressTimeout).count()) {
            loop.quit();
        }
    });

    r.peakFromKernel = resetRssPeak();
    r.rssBefore = readRss().now;

    std::atomic<std::int64_t> firstByteNs{0};
    Writer writer(station.pty.master, [&o, &firstByteNs](Writer &w) { flood(w, o, firstByteNs); });
    QTimer::singleShot(0, &loop, [&] {
        start = Stamp::now();
        lastMarkFrom = start;
        lastTick = start;
        pulse.start();
        watchdog.start();
        writer.start();
    });
    loop.exec();
    r.guiCpuSeconds = (ended ? endAt : Stamp::now()).cpuSeconds - start.cpuSeconds;
    pulse.stop();
    watchdog.stop();
    writer.stop();
    r.writerCpuSeconds = writer.cpuSeconds();
    r.maxStallMs = double(maxGapNs) / 1e6;
    r.stallCpuMs = maxGapCpu * 1e3;

    // Whatever the flood left pending (the last scroll, the last paint) is done now.
    settle();
    const Rss after = readRss();
    r.rssPeak = std::max({after.now, rssSampled, r.peakFromKernel ? after.peak : 0});
    r.bytesPerLine = double(r.rssPeak - r.rssBefore) / double(o.lines);
    r.paints = paints.count;
    memo->viewport()->removeEventFilter(&paints);

    if (!writer.error().isEmpty()) {
        r.failure = QStringLiteral("writing to the pseudo-terminal failed: ") + writer.error();
    } else if (!ended) {
        r.failure =
            QStringLiteral("the log stopped growing at %1 of %2 lines").arg(linesNow).arg(o.lines);
    } else {
        // Every line arrived once, whole and in order (the newest ones, when the log
        // let the oldest go, under a first line that says so); the caret and the view
        // follow the end of the log.
        const auto *log = qobject_cast<const pivotrix::LogMemo *>(memo);
        const qint64 bound = log ? log->maxLines() : o.lines;
        const bool header = doc->firstBlock().text().startsWith(QLatin1String("Earlier lines"));
        // Less the empty line the caret waits on, and the note above the lines: that the
        // port opened, or once it has left, where the earlier lines are.
        r.keptLines = doc->blockCount() - 1 - (header ? 1 : station.first);
        if (o.lines <= bound ? header || r.keptLines != o.lines
                             : !header || r.keptLines > bound || r.keptLines <= 0)
            r.failure = QStringLiteral("the log holds %1 lines%2 of %3 sent, bound %4")
                            .arg(r.keptLines)
                            .arg(header ? QStringLiteral(" under a note") : QString())
                            .arg(o.lines)
                            .arg(bound);
        const int width = o.lineBytes - 2;
        QByteArray expected(width, Qt::Uninitialized);
        QTextBlock block = header ? doc->begin().next() : doc->findBlockByNumber(station.first);
        for (qint64 i = o.lines - r.keptLines; i < o.lines && r.failure.isEmpty();
             ++i, block = block.next()) {
            makeLine(i, width, expected.data());
            if (block.text() != QLatin1StringView(expected))
                r.failure = QStringLiteral("line %1 is \"%2\", not \"%3\"")
                                .arg(i)
                                .arg(block.text(), QString::fromLatin1(expected));
        }
        if (r.failure.isEmpty() && !block.text().isEmpty())
            r.failure = QStringLiteral("the log does not end in an empty line");
        if (r.failure.isEmpty() && !memo->textCursor().atEnd())
            r.failure = QStringLiteral("the caret is not at the end of the log");
        if (r.failure.isEmpty() && !memo->viewport()->rect().contains(memo->cursorRect()))
            r.failure = QStringLiteral("the end of the log is not in view");
    }

    // The operator at the full log: to its top and back, then both copies of it all (the
    // right click's, and Ctrl+A, Ctrl+C).
    r.homeMs = timedMs([memo] { pressKey(memo, Qt::Key_Home, Qt::ControlModifier); });
    r.endMs = timedMs([memo] { pressKey(memo, Qt::Key_End, Qt::ControlModifier); });
    QClipboard *clipboard = QGuiApplication::clipboard();
    const qint64 rssBeforeCopy = readRss().now;
    r.copyAllMs = timedMs([memo, clipboard] { clipboard->setText(memo->toPlainText()); });
    r.clipboardMiB = double(readRss().now - rssBeforeCopy) / 1048576;
    clipboard->clear();
    r.selectCopyMs = timedMs([memo] {
        pressKey(memo, Qt::Key_A, Qt::ControlModifier);
        pressKey(memo, Qt::Key_C, Qt::ControlModifier);
    });
    clipboard->clear();
    pressKey(memo, Qt::Key_End, Qt::ControlModifier);

    if (ended) {
        // The clock starts with the first byte written, the CPU time with the flood.
        start.wallNs = firstByteNs;
        r.completed = true;
        r.seconds = double(endAt.wallNs - start.wallNs) / 1e9;
        r.linesPerSecond = double(o.lines) / r.seconds;
        r.first = Cost::between(start, firstMarkAt, linesAtFirst);
        r.last = Cost::between(lastMarkFrom, endAt, o.lines - linesBeforeLast);
        r.ratio = ratioOf(r.last.cpuUs, r.first.cpuUs);
    }
    return r;
}

// The widget alone: the same lines, already rendered, appended to a LogMemo set up as
// the console's log (size, font, tab stops) in batches, with the event processing
// (layout, paint) between batches counted as the widget's own cost.
struct Bare
{
    double linesPerSecond = 0;
    Cost first;
    Cost last;
};

Bare runBare(const Options &o, const EndToEnd &like)
{
    pivotrix::LogMemo memo;
    memo.setUndoRedoEnabled(false);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.setFont(like.logFont);
    memo.setTabStopDistance(like.logTabStop);
    memo.resize(like.logSize);
    memo.show();
    QCoreApplication::processEvents();

    const int width = o.lineBytes - 2;
    const qint64 tenth = (o.lines + 9) / 10;
    Stamp spent, first, last; // summed over the timed parts only
    qint64 firstLines = 0, lastLines = 0;
    for (qint64 from = 0; from < o.lines; from += o.bareBatch) {
        const qint64 to = std::min(o.lines, from + o.bareBatch);
        const QString text = renderedLines(from, to, width);
        const Stamp t0 = Stamp::now();
        memo.appendLines(text);
        QCoreApplication::processEvents();
        const Stamp t1 = Stamp::now();
        const Stamp dt{t1.wallNs - t0.wallNs, t1.cpuSeconds - t0.cpuSeconds};
        const auto add = [&dt](Stamp &sum) {
            sum.wallNs += dt.wallNs;
            sum.cpuSeconds += dt.cpuSeconds;
        };
        add(spent);
        if (from < tenth) {
            add(first);
            firstLines += to - from;
        }
        if (to > o.lines - tenth) {
            add(last);
            lastLines += to - from;
        }
    }
    Bare b;
    b.linesPerSecond = double(o.lines) / (double(spent.wallNs) / 1e9);
    b.first = Cost::between({}, first, firstLines);
    b.last = Cost::between({}, last, lastLines);
    return b;
}

// The naive method: one line at a time with appendPlainText, then the whole text
// fetched to put the caret at its length - 1. Its cost grows with the log.
struct Naive
{
    double linesPerSecond = 0;
    Cost first;
    Cost last;
};

Naive runNaive(const Options &o, QSize size)
{
    QPlainTextEdit edit;
    edit.setUndoRedoEnabled(false);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.resize(size);
    edit.show();
    QCoreApplication::processEvents();

    const int width = o.lineBytes - 2;
    const qint64 tenth = (o.naiveLines + 9) / 10;
    QByteArray line(width, Qt::Uninitialized);
    Stamp spent, first, last; // summed over the timed parts only
    for (qint64 i = 0; i < o.naiveLines; ++i) {
        makeLine(i, width, line.data());
        const QString text = QString::fromLatin1(line);
        const Stamp t0 = Stamp::now();
        edit.appendPlainText(text);
        const QString all = edit.toPlainText();
        QTextCursor caret = edit.textCursor();
        caret.setPosition(int(all.size()) - 1);
        edit.setTextCursor(caret);
        const Stamp t1 = Stamp::now();
        for (Stamp *sum :
             {&spent, i < tenth ? &first : nullptr, i >= o.naiveLines - tenth ? &last : nullptr}) {
            if (sum) {
                sum->wallNs += t1.wallNs - t0.wallNs;
                sum->cpuSeconds += t1.cpuSeconds - t0.cpuSeconds;
            }
        }
        if (i % 100 == 99)
            QCoreApplication::processEvents(); // as between two receive events; not timed
    }
    Naive n;
    n.first = Cost::between({}, first, tenth);
    n.last = Cost::between({}, last, tenth);
    n.linesPerSecond = double(o.naiveLines) / (double(spent.wallNs) / 1e9);
    return n;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::Process process(argc, argv);
    const Options o = parseOptions();
    process.useOwnFolders(o.record, logBound(o.maxLines));

    std::printf("Pivotrix flood: %lld lines of %d bytes (%d printable + CR LF), platform %s\n",
                (long long)o.lines, o.lineBytes, o.lineBytes - 2,
                qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    std::vector<EndToEnd> floods;
    std::vector<Bare> bares;
    for (int run = 0; run < o.runs; ++run) {
        floods.push_back(runEndToEnd(o));
        bares.push_back(runBare(o, floods.back()));
        std::printf("  run %d of %d done\n", run + 1, o.runs);
        std::fflush(stdout);
    }
    const Naive naive = runNaive(o, floods.front().logSize);

    // One value per run, and their median.
    struct Series
    {
        std::vector<double> values;
        double median() const { return bench::median(values); }
    };
    const auto series = [&floods, &bares](auto of) {
        Series s;
        for (size_t i = 0; i < floods.size(); ++i)
            s.values.push_back(of(floods[i], bares[i]));
        return s;
    };
    const Series rate = series([](const EndToEnd &e, const Bare &) { return e.linesPerSecond; });
    const Series bareRate =
        series([](const EndToEnd &, const Bare &b) { return b.linesPerSecond; });
    const Series vsBare = series([](const EndToEnd &e, const Bare &b) {
        return ratioOf(e.linesPerSecond, b.linesPerSecond);
    });
    const Series firstCpu = series([](const EndToEnd &e, const Bare &) { return e.first.cpuUs; });
    const Series lastCpu = series([](const EndToEnd &e, const Bare &) { return e.last.cpuUs; });
    const Series growth = series([](const EndToEnd &e, const Bare &) { return e.ratio; });
    const Series firstWall = series([](const EndToEnd &e, const Bare &) { return e.first.wallUs; });
    const Series lastWall = series([](const EndToEnd &e, const Bare &) { return e.last.wallUs; });
    const Series stall = series([](const EndToEnd &e, const Bare &) { return e.maxStallMs; });
    const Series stallCpu = series([](const EndToEnd &e, const Bare &) { return e.stallCpuMs; });
    const Series writerCpu =
        series([](const EndToEnd &e, const Bare &) { return e.writerCpuSeconds; });
    const Series guiCpu = series(
        [&o](const EndToEnd &e, const Bare &) { return e.guiCpuSeconds * 1e6 / double(o.lines); });
    const Series inserts =
        series([](const EndToEnd &e, const Bare &) { return double(e.batches); });
    const Series rxEvents =
        series([](const EndToEnd &e, const Bare &) { return double(e.rxEvents); });
    const Series paints = series([](const EndToEnd &e, const Bare &) { return double(e.paints); });
    const Series bareGrowth = series(
        [](const EndToEnd &, const Bare &b) { return ratioOf(b.last.cpuUs, b.first.cpuUs); });
    const EndToEnd &fresh = floods.front();
    const double naiveGrowth = ratioOf(naive.last.cpuUs, naive.first.cpuUs);

    Verdict verdict;
    QStringList &failures = verdict.failures;
    QStringList &missed = verdict.missed;
    for (size_t i = 0; i < floods.size(); ++i) {
        if (!floods[i].failure.isEmpty())
            failures << QStringLiteral("run %1: %2").arg(i + 1).arg(floods[i].failure);
    }
    verdict.reportErrors(process.errors);
    const bool completed = failures.isEmpty();

    const auto check = [&missed, completed](bool ok, const char *what) {
        ok = ok && completed;
        if (!ok)
            missed << QString::fromLatin1(what);
        return ok ? "ok" : "MISSED";
    };
    const char *rateOk =
        check(vsBare.median() >= MinRateVsBare, "end-to-end rate below 0.75 x the bare widget's");
    const char *growthOk =
        check(growth.median() <= MaxLastFirstRatio, "per-line cost grows: last/first above 1.5");
    const char *memoryOk = check(fresh.bytesPerLine <= MaxBytesPerLine,
                                 "more than 260 bytes of memory per logged line");
    const char *stallOk =
        check(stall.median() <= MaxStallMs, "the event loop stalled for more than 50 ms");

    // One row: a label, the value of each run, the median, the target and the verdict.
    const auto row = [&o](const char *what, const Series &s, int decimals, const char *target = "",
                          const char *verdict = "") {
        std::printf("  %-40s", what);
        for (double v : s.values)
            std::printf(" %10.*f", decimals, v);
        for (int i = int(s.values.size()); i < o.runs; ++i)
            std::printf(" %10s", "");
        std::printf(" %10.*f  %-9s %s\n", decimals, s.median(), target, verdict);
    };
    const auto single = [](const char *what, double v, int decimals) {
        std::printf("  %-40s %10.*f\n", what, decimals, v);
    };

    std::printf("\n  %-40s", "end to end: pty, serial link, console");
    for (int i = 0; i < o.runs; ++i)
        std::printf(" %10s", qPrintable(QStringLiteral("run %1").arg(i + 1)));
    std::printf(" %10s  %-9s %s\n", "median", "target", "");
    row("lines/s, first byte to last line shown", rate, 0);
    row("bare LogMemo, lines/s (reference)", bareRate, 0);
    row("end to end / bare", vsBare, 3, ">= 0.75", rateOk);
    row("per-line cost, first 10%, us GUI CPU", firstCpu, 3);
    row("per-line cost, last 10%, us GUI CPU", lastCpu, 3);
    row("  ratio last/first", growth, 3, "<= 1.5", growthOk);
    row("  by the clock: first 10%, us", firstWall, 3);
    row("  by the clock: last 10%, us", lastWall, 3);
    row("longest event-loop stall, ms", stall, 1, "<= 50", stallOk);
    row("  GUI thread CPU within it, ms", stallCpu, 1);
    row("GUI thread CPU per line, us", guiCpu, 3);
    row("writer thread CPU, s", writerCpu, 2);
    row("receive events (OnRxData)", rxEvents, 0);
    row("log inserts", inserts, 0);
    row("paints of the log", paints, 0);
    row("bare LogMemo: per-line cost last/first", bareGrowth, 3);
    const Series kept = series([](const EndToEnd &e, const Bare &) { return double(e.keptLines); });
    const Series home = series([](const EndToEnd &e, const Bare &) { return e.homeMs; });
    const Series end = series([](const EndToEnd &e, const Bare &) { return e.endMs; });
    const Series copyAll = series([](const EndToEnd &e, const Bare &) { return e.copyAllMs; });
    const Series selectCopy =
        series([](const EndToEnd &e, const Bare &) { return e.selectCopyMs; });
    const Series held = series([](const EndToEnd &e, const Bare &) { return e.clipboardMiB; });
    std::printf("\n  at the end of the flood\n");
    row("lines the log holds", kept, 0);
    row("Ctrl+Home, ms", home, 1);
    row("Ctrl+End, ms", end, 1);
    row("copy of all (right click), ms", copyAll, 1);
    row("  resident growth while on clipboard, MiB", held, 1);
    row("Ctrl+A, Ctrl+C, ms", selectCopy, 1);
    std::printf("\n  memory, first run (fresh heap; %s)\n",
                fresh.peakFromKernel ? "peak is VmHWM, reset before the flood"
                                     : "peak is VmRSS, sampled");
    single("resident before the flood, MiB", double(fresh.rssBefore) / 1048576, 1);
    single("resident peak, MiB", double(fresh.rssPeak) / 1048576, 1);
    single("bytes per line the log holds",
           double(fresh.rssPeak - fresh.rssBefore) / double(std::max<qint64>(fresh.keptLines, 1)),
           1);
    std::printf("  %-40s %10.1f  %-9s %s\n", "bytes per logged line", fresh.bytesPerLine, "<= 260",
                memoryOk);
    std::printf("  %-40s %10s\n", "undo/redo of the log", fresh.logUndo ? "ON" : "off");
    std::printf("\n  reference: naive per-line method, %lld lines (appendPlainText, then\n"
                "  toPlainText() to put the caret at length - 1)\n",
                (long long)o.naiveLines);
    single("lines/s", naive.linesPerSecond, 0);
    single("per-line cost, first 10%, us CPU", naive.first.cpuUs, 1);
    single("per-line cost, last 10%, us CPU", naive.last.cpuUs, 1);
    single("  ratio last/first", naiveGrowth, 3);
    std::printf("\n");

    return verdict.finish(
        "BENCH_FLOOD",
        QString::asprintf("lines=%lld line_bytes=%d runs=%d e2e_lines_per_s=%.0f "
                          "bare_lines_per_s=%.0f e2e_vs_bare=%.3f first_us_per_line=%.3f "
                          "last_us_per_line=%.3f last_first_ratio=%.3f bytes_per_line=%.1f "
                          "max_stall_ms=%.1f bare_last_first_ratio=%.3f naive_lines=%lld "
                          "naive_lines_per_s=%.0f naive_last_first_ratio=%.3f",
                          (long long)o.lines, o.lineBytes, o.runs, rate.median(), bareRate.median(),
                          vsBare.median(), firstCpu.median(), lastCpu.median(), growth.median(),
                          fresh.bytesPerLine, stall.median(), bareGrowth.median(),
                          (long long)o.naiveLines, naive.linesPerSecond, naiveGrowth));
}
