// A week at the station in minutes: the full build's debug dump, a week of it at its
// fastest (14.4 million log lines by default), fed through a real pseudo-terminal into
// the real windows as fast as the program takes it, and measured as the operator
// meets it:
//   - at each million lines: the heap in use, the resident size, the GUI's CPU time
//     for that million (the process's, less the writer thread's), and the longest
//     time the event loop could not react,
//   - the CPU share at the serial line's rate (960 bytes/s in 16-byte writes) on the
//     fresh log and again on the full log after the week,
//   - with the full log: Ctrl+Home and Ctrl+End, the right click's copy of the whole
//     log and Ctrl+A, Ctrl+C, each timed and with the memory the clipboard then holds,
//     against the size of the text itself.
// Every run checks that nothing was lost: the log ends with the newest lines sent,
// under a first line that names the session record, and the record holds as many
// lines as were logged, its last ones as the log shows them.
//
// Usage: bench_week [--lines N] [--runs N] [--trickle-seconds N] [--max-lines N]
// Each run is a fresh set of windows; the targets are judged on the medians of the
// --runs (3) runs. It runs offscreen unless QT_QPA_PLATFORM says otherwise; under X:
//   QT_QPA_PLATFORM=xcb tests/e2e/xvfb.sh bench_week
// Exit code: 0 all targets met, 1 a target missed (each one is named), 2 the run
// itself failed (bad options, lines lost or changed, an error reported).
#include "benchsupport.h"
#include "dump.h"
#include "station.h"

#include "link/conversation.h"
#include "link/sessionrecord.h"
#include "sim/simengine.h"
#include "ui/errorguard.h"
#include "ui/logmemo.h"
#include "ui/u_frmDebug.h"
#include "ui/u_frmMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace bench;

// Targets the program must meet.
constexpr double MaxGrowthMiB = 100;       // resident size over the fresh windows'
constexpr double MaxHeapDriftMiB = 5;      // heap from the second million to the last
constexpr double MaxCostRatio = 1.1;       // CPU of the last million over the first
constexpr double MaxTrickleRatio = 1.1;    // CPU share at the line's rate, full over fresh
constexpr double MaxKeyMs = 100;           // Ctrl+Home, Ctrl+End
constexpr double MaxCopyMs = 100;          // either copy of the whole log
constexpr double MaxClipboardVsText = 1.5; // memory the clipboard holds over the text's
constexpr double MaxStallMs = 50;

constexpr qint64 Million = 1'000'000;
constexpr int TrickleRate = 960; // bytes per second: 9600 bit/s, 8N1
constexpr int TrickleWriteSize = 16;

struct Options
{
    qint64 lines = 14'400'000;
    int runs = 3;
    double trickleSeconds = 30;
    qint64 maxLines = 0; // the log's bound from the settings file; 0: the program's own
    bool record = true;
};

Options parseOptions()
{
    Options o;
    const CommandLine cli(
        QStringLiteral("Feeds the real windows a week of the controller's debug dump."),
        {numberOption("lines", "Log lines of the week (at least a million).", double(o.lines)),
         numberOption("runs", "Runs; the medians are judged.", o.runs),
         numberOption("trickle-seconds", "Seconds at the line's rate, fresh and full (at least 5).",
                      o.trickleSeconds),
         numberOption("max-lines", "The log's bound, as [Log] MaxLines; 0: the program's default.",
                      double(o.maxLines))});
    o.lines = qint64(cli.readNumber(QStringLiteral("lines"), double(Million), 1e10));
    o.runs = int(cli.readNumber(QStringLiteral("runs"), 1, 100));
    o.trickleSeconds = cli.readNumber(QStringLiteral("trickle-seconds"), 5, 1e6);
    o.maxLines = qint64(cli.readNumber(QStringLiteral("max-lines"), 0, 1e9));
    o.record = cli.record();
    Station::antennaShown = cli.antenna();
    return o;
}

// Writes the dump as fast as the other side takes it (a Writer's body), making it as
// it goes (a week of it would not fit in memory twice), and stops at the end of the
// given number of log lines. Keeps the last bytes it wrote in *tail, to check the
// log's end.
void week(Writer &w, qint64 lines, QByteArray *tail)
{
    using pivotrix::sim::Millis;
    pivotrix::sim::SimOptions options;
    options.debugPeriod = Millis(1000);
    pivotrix::sim::SimEngine controller(options);
    controller.receive("\\D\r", Millis(0)); // its echo and first block are not wanted
    QByteArray chunk;
    qint64 written = 0;
    char previous = 0;
    for (Millis now(1000); written < lines && !w.stopping(); now += Millis(1000)) {
        const QByteArray block = controller.advance(now);
        qsizetype end = block.size();
        for (qsizetype i = 0; i < block.size(); ++i) {
            const char c = block[i];
            // A line ends at CR, or at LF not after CR: as the log splits them.
            if (endsLine(c, previous) && ++written == lines) {
                end = i + 1;
                break;
            }
            previous = c;
        }
        chunk += block.first(end);
        if (chunk.size() >= 65536 || written == lines) {
            if (!w.write(chunk.constData(), size_t(chunk.size())))
                break;
            *tail = (*tail + chunk).right(16384);
            chunk.clear();
        }
    }
}

struct MillionMark
{
    qint64 lines = 0;
    qint64 count = 0;      // lines since the mark before (a million, or the rest)
    double seconds = 0;    // since the flood began
    double cpuSeconds = 0; // the GUI's per million lines, over those lines
    double heapMiB = 0;
    double rssMiB = 0;
    double stallMs = 0; // the longest, within this million
};

struct Run
{
    QString failure;
    std::vector<MillionMark> millions;
    double rssFreshMiB = 0;
    double floodSeconds = 0;
    double trickleFresh = 0; // CPU share at the line's rate, %
    double trickleFull = 0;
    double homeMs = 0;
    double endMs = 0;
    double rightCopyMs = 0;
    double rightClipMiB = 0; // heap the clipboard holds after the copy
    double keysCopyMs = 0;
    double keysClipMiB = 0;
    double textMiB = 0; // the log's text, as the clipboard's UTF-16 holds it
    int keptLines = 0;
    double stallMs = 0;

    double costRatio() const
    {
        // The last whole million: a rest of a few lines would say little.
        const size_t last = millions.size() >= 2 && millions.back().count < Million / 2
                                ? millions.size() - 2
                                : millions.size() - 1;
        return millions.size() < 2 || last == 0 || millions.front().cpuSeconds <= 0
                   ? 0
                   : millions[last].cpuSeconds / millions.front().cpuSeconds;
    }
    double growthMiB() const { return millions.empty() ? 0 : millions.back().rssMiB - rssFreshMiB; }
    double heapDriftMiB() const
    {
        return millions.size() < 3 ? 0 : millions.back().heapMiB - millions[1].heapMiB;
    }
};

double mib(qint64 bytes)
{
    return double(bytes) / (1 << 20);
}

// The share of a core the program takes while the dump trickles in at the line's rate.
double trickleCpu(Station &station, double seconds, QString *failure)
{
    const Dump dump = makeDump(qsizetype(seconds * TrickleRate) + 4096);
    PacedWriter writer(station.pty.master, dump, TrickleWriteSize, TrickleRate);
    const std::int64_t t0 = nowNs();
    const double cpu0 = processCpuSeconds();
    writer.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = double(nowNs() - t0) / 1e9;
    writer.stop();
    if (!writer.error().isEmpty() && failure->isEmpty())
        *failure = QStringLiteral("the trickle's write failed: ") + writer.error();
    return 100 * (cpu - writer.cpuSeconds()) / wall;
}

// The log's last n lines (without the empty one the caret waits on).
QStringList lastLogLines(const QTextDocument *doc, int n)
{
    QStringList out;
    QTextBlock b = doc->lastBlock();
    if (b.text().isEmpty())
        b = b.previous();
    for (; b.isValid() && out.size() < n; b = b.previous())
        out.prepend(b.text());
    return out;
}

// Counts the record's lines and keeps its last ones, reading it in pieces.
QString checkRecord(const QString &path, qint64 linesLogged, const QStringList &logTail)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the session record %1 cannot be read").arg(path);
    qint64 lines = 0;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    QByteArray tail;
    for (qint64 n; (n = f.read(piece.data(), piece.size())) > 0;) {
        for (const char *p = piece.constData(), *end = p + n;
             (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lines;
        tail = (tail + piece.first(n)).right(16384);
    }
    if (lines != linesLogged)
        return QStringLiteral("the session record holds %1 lines, not the %2 logged")
            .arg(lines)
            .arg(linesLogged);
    QStringList recordTail = QString::fromUtf8(tail).split(u'\n');
    recordTail.removeLast(); // what follows the last line's end
    if (recordTail.size() < logTail.size() ||
        recordTail.mid(recordTail.size() - logTail.size()) != logTail)
        return QStringLiteral("the session record does not end as the log does");
    return {};
}

// Closes the notice the right click's copy shows, as the operator would.
void closeNoticesSoon(QTimer &timer)
{
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                box->accept();
    });
    timer.start();
}

Run runWeek(const Options &o)
{
    Run r;
    Station station(true);
    if (!station.failure.isEmpty()) {
        r.failure = station.failure;
        return r;
    }
    QPlainTextEdit *memo = station.memo;
    QTextDocument *doc = memo->document();
    settle(300);
    r.rssFreshMiB = mib(readRss().now);

    qint64 linesLogged = 0;
    QObject::connect(&station.windows.conversation, &pivotrix::Conversation::linesLogged, memo,
                     [&linesLogged](const QString &lines) { linesLogged += lines.count(u'\n'); });

    r.trickleFresh = trickleCpu(station, o.trickleSeconds, &r.failure);
    settle(300);

    // The week, million by million.
    const qint64 before = linesLogged;
    QByteArray tail;
    Writer writer(station.pty.master, [&o, &tail](Writer &w) { week(w, o.lines, &tail); });
    QEventLoop loop;
    std::int64_t lastTick = 0, stallNs = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(5);
    QObject::connect(&pulse, &QTimer::timeout, &loop, [&] {
        const std::int64_t t = nowNs();
        stallNs = std::max(stallNs, t - lastTick);
        lastTick = t;
    });
    const std::int64_t t0 = nowNs();
    double cpuMark = processCpuSeconds();
    double writerMark = 0;
    qint64 nextMark = Million;
    QObject::connect(&station.windows.conversation, &pivotrix::Conversation::linesLogged, &loop,
                     [&](const QString &) {
                         const qint64 done = linesLogged - before;
                         if (done < nextMark && done < o.lines)
                             return;
                         MillionMark m;
                         m.lines = done;
                         m.count = done - (r.millions.empty() ? 0 : r.millions.back().lines);
                         m.seconds = double(nowNs() - t0) / 1e9;
                         const double cpu = processCpuSeconds();
                         const double writerCpu = writer.cpuSeconds();
                         m.cpuSeconds = ((cpu - cpuMark) - (writerCpu - writerMark)) *
                                        double(Million) / double(std::max<qint64>(m.count, 1));
                         cpuMark = cpu;
                         writerMark = writerCpu;
                         m.heapMiB = mib(heapInUse());
                         m.rssMiB = mib(readRss().now);
                         m.stallMs = double(stallNs) / 1e6;
                         stallNs = 0;
                         r.millions.push_back(m);
                         std::printf("    %5.1f M lines %7.1f s  CPU %6.2f s/M  heap %7.1f MiB  "
                                     "resident %7.1f MiB  stall %6.1f ms\n",
                                     double(done) / Million, m.seconds, m.cpuSeconds, m.heapMiB,
                                     m.rssMiB, m.stallMs);
                         std::fflush(stdout);
                         while (nextMark <= done)
                             nextMark += Million;
                         if (done >= o.lines)
                             loop.quit();
                     });
    // Gives up when the log stops growing, rather than waiting for ever.
    qint64 watched = -1;
    QTimer watchdog;
    watchdog.setInterval(60'000);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (linesLogged == watched)
            loop.quit();
        watched = linesLogged;
    });
    QTimer::singleShot(0, &loop, [&] {
        lastTick = nowNs();
        pulse.start();
        watchdog.start();
        writer.start();
    });
    loop.exec();
    pulse.stop();
    watchdog.stop();
    writer.stop();
    r.floodSeconds = double(nowNs() - t0) / 1e9;
    QObject::disconnect(&station.windows.conversation, nullptr, &loop, nullptr);
    for (const MillionMark &m : r.millions)
        r.stallMs = std::max(r.stallMs, m.stallMs);
    if (!writer.error().isEmpty() && r.failure.isEmpty())
        r.failure = QStringLiteral("writing to the pseudo-terminal failed: ") + writer.error();
    if (linesLogged - before != o.lines && r.failure.isEmpty())
        r.failure =
            QStringLiteral("the log took %1 of %2 lines").arg(linesLogged - before).arg(o.lines);
    settle(300);

    // Nothing lost: the log ends with the newest lines sent, under a note that names the
    // session record.
    // The tail's first line may be cut off.
    const Dump written = dumpOf(tail);
    const QStringList sent = expectedLines(written, written.lineEnds.size());
    const QStringList sentTail = sent.mid(std::max<qsizetype>(1, sent.size() - 100));
    if (r.failure.isEmpty() && lastLogLines(doc, int(sentTail.size())) != sentTail)
        r.failure = QStringLiteral("the log does not end with the last lines sent");
    const QString note = doc->firstBlock().text();
    if (r.failure.isEmpty() && o.record &&
        !note.startsWith(QLatin1String("Earlier lines are in the session record ")))
        r.failure = QStringLiteral("the log's first line is \"%1\"").arg(note);

    r.trickleFull = trickleCpu(station, o.trickleSeconds, &r.failure);
    settle(300);
    r.keptLines = doc->blockCount();

    // The operator at the full log.
    r.homeMs = timedMs([memo] { pressKey(memo, Qt::Key_Home, Qt::ControlModifier); });
    r.endMs = timedMs([memo] { pressKey(memo, Qt::Key_End, Qt::ControlModifier); });
    QClipboard *clipboard = QGuiApplication::clipboard();
    r.textMiB = mib(qint64(doc->characterCount()) * 2);
    {
        QTimer closer;
        closeNoticesSoon(closer);
        const qint64 heap0 = heapInUse();
        const QPoint at = memo->viewport()->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, memo->viewport()->mapToGlobal(at),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, memo->viewport()->mapToGlobal(at),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        // The copy is made in the press; the notice that follows waits for the operator.
        const std::int64_t c0 = nowNs();
        QCoreApplication::sendEvent(memo->viewport(), &press);
        QCoreApplication::sendEvent(memo->viewport(), &release);
        r.rightCopyMs = double(nowNs() - c0) / 1e6;
        r.rightClipMiB = mib(heapInUse() - heap0);
        settle(200);
        if (clipboard->text().size() + 1 < doc->characterCount() && r.failure.isEmpty())
            r.failure = QStringLiteral("the right click did not copy the whole log");
    }
    clipboard->clear();
    settle(100);
    {
        const qint64 heap0 = heapInUse();
        r.keysCopyMs = timedMs([memo] {
            pressKey(memo, Qt::Key_A, Qt::ControlModifier);
            pressKey(memo, Qt::Key_C, Qt::ControlModifier);
        });
        r.keysClipMiB = mib(heapInUse() - heap0);
        if (clipboard->text().size() + 1 < doc->characterCount() && r.failure.isEmpty())
            r.failure = QStringLiteral("Ctrl+A, Ctrl+C did not copy the whole log");
    }
    clipboard->clear();
    pressKey(memo, Qt::Key_End, Qt::ControlModifier);
    settle(100);

    // The record holds every line logged, the last ones as the log shows them.
    const QDir folder(pivotrix::recordFolder());
    const QStringList records =
        folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Time);
    if (o.record && r.failure.isEmpty()) {
        if (records.isEmpty())
            r.failure = QStringLiteral("no session record was written");
        else
            r.failure =
                checkRecord(folder.filePath(records.first()), linesLogged, lastLogLines(doc, 100));
    }
    // A week's record is large: it goes before the next run.
    for (const QString &name : records)
        QFile::remove(folder.filePath(name));
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::Process process(argc, argv);
    const Options o = parseOptions();
    process.useOwnFolders(o.record, logBound(o.maxLines));

    std::printf("Pivotrix week: %.1f million lines of the full build's debug dump, %d runs, "
                "trickles of %.0f s, platform %s\n",
                double(o.lines) / Million, o.runs, o.trickleSeconds,
                qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    std::vector<Run> runs;
    for (int i = 0; i < o.runs; ++i) {
        std::printf("\n  run %d of %d\n", i + 1, o.runs);
        std::fflush(stdout);
        runs.push_back(runWeek(o));
        const Run &r = runs.back();
        std::printf("    resident %.1f MiB fresh, %.1f MiB at the end\n", r.rssFreshMiB,
                    r.millions.empty() ? 0.0 : r.millions.back().rssMiB);
        std::printf("    trickle CPU %.2f %% fresh, %.2f %% full; Ctrl+Home %.1f ms, Ctrl+End "
                    "%.1f ms; right-click copy %.1f ms (+%.1f MiB), Ctrl+A Ctrl+C %.1f ms "
                    "(+%.1f MiB), text %.1f MiB; %d lines kept\n",
                    r.trickleFresh, r.trickleFull, r.homeMs, r.endMs, r.rightCopyMs, r.rightClipMiB,
                    r.keysCopyMs, r.keysClipMiB, r.textMiB, r.keptLines);
        std::fflush(stdout);
    }

    Verdict verdict;
    QStringList &failures = verdict.failures;
    QStringList &missed = verdict.missed;
    verdict.reportErrors(process.errors);
    for (size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].failure.isEmpty())
            failures << QStringLiteral("run %1: %2").arg(i + 1).arg(runs[i].failure);

    const auto med = [&runs](auto field) {
        std::vector<double> v;
        for (const Run &r : runs)
            v.push_back(field(r));
        return median(v);
    };
    // Resident size from the first run only: later ones start where the heap of the
    // ones before left it.
    const double growth = runs.empty() ? 0 : runs.front().growthMiB();
    const double drift = med([](const Run &r) { return r.heapDriftMiB(); });
    const double ratio = med([](const Run &r) { return r.costRatio(); });
    const double fresh = med([](const Run &r) { return r.trickleFresh; });
    const double full = med([](const Run &r) { return r.trickleFull; });
    const double home = med([](const Run &r) { return r.homeMs; });
    const double end = med([](const Run &r) { return r.endMs; });
    const double right = med([](const Run &r) { return r.rightCopyMs; });
    const double keys = med([](const Run &r) { return r.keysCopyMs; });
    const double clip = med([](const Run &r) {
        return std::max(r.rightClipMiB, r.keysClipMiB) / std::max(r.textMiB, 0.001);
    });
    const double stall = med([](const Run &r) { return r.stallMs; });
    const double seconds = med([](const Run &r) { return r.floodSeconds; });

    // Memory and CPU at each million, medians over the runs.
    std::printf("\n  %10s %9s %10s %12s %12s %10s\n", "lines (M)", "seconds", "CPU s/M", "heap MiB",
                "resident MiB", "stall ms");
    const size_t rows = runs.empty() ? 0 : runs.front().millions.size();
    for (size_t k = 0; k < rows; ++k) {
        const auto at = [k](double MillionMark::*field) {
            return [k, field](const Run &r) {
                return k < r.millions.size() ? r.millions[k].*field : 0.0;
            };
        };
        std::printf("  %10.1f %9.1f %10.2f %12.1f %12.1f %10.1f\n",
                    double(runs.front().millions[k].lines) / Million,
                    med(at(&MillionMark::seconds)), med(at(&MillionMark::cpuSeconds)),
                    med(at(&MillionMark::heapMiB)), med(at(&MillionMark::rssMiB)),
                    med(at(&MillionMark::stallMs)));
    }

    struct Judged
    {
        const char *name;
        double value;
        double limit;
        const char *unit;
    };
    const Judged judged[] = {
        {"resident growth over the fresh windows (run 1)", growth, MaxGrowthMiB, "MiB"},
        {"heap from the second million to the last", drift, MaxHeapDriftMiB, "MiB"},
        {"CPU per line, last million over first", ratio, MaxCostRatio, "x"},
        {"CPU at the line's rate, full log over fresh", fresh > 0 ? full / fresh : 0,
         MaxTrickleRatio, "x"},
        {"Ctrl+Home at the full log", home, MaxKeyMs, "ms"},
        {"Ctrl+End at the full log", end, MaxKeyMs, "ms"},
        {"right-click copy of the whole log", right, MaxCopyMs, "ms"},
        {"Ctrl+A, Ctrl+C of the whole log", keys, MaxCopyMs, "ms"},
        {"memory the clipboard holds over the text's", clip, MaxClipboardVsText, "x"},
        {"longest stall of the event loop", stall, MaxStallMs, "ms"},
    };
    std::printf("\n  %-46s %10s %10s  %s\n", "medians of the runs", "measured", "target",
                "verdict");
    QStringList summary;
    for (const Judged &j : judged) {
        const bool ok = j.value <= j.limit;
        if (!ok)
            missed << QStringLiteral("%1: %2 %3, target <= %4")
                          .arg(QLatin1String(j.name))
                          .arg(j.value, 0, 'f', 2)
                          .arg(QLatin1String(j.unit))
                          .arg(j.limit);
        std::printf("  %-46s %8.2f %-2s %7.1f %-2s  %s\n", j.name, j.value, j.unit, j.limit, j.unit,
                    ok ? "ok" : "MISSED");
    }
    std::printf("  (the week took %.0f s; CPU at the line's rate %.2f %% fresh, %.2f %% full)\n\n",
                seconds, fresh, full);

    return verdict.finish(
        "BENCH_WEEK",
        QString::asprintf(
            "lines=%lld runs=%d seconds=%.0f growth_mib=%.1f heap_drift_mib=%.1f "
            "cost_ratio=%.2f trickle_fresh=%.2f trickle_full=%.2f home_ms=%.1f end_ms=%.1f "
            "right_copy_ms=%.1f keys_copy_ms=%.1f clipboard_vs_text=%.2f stall_ms=%.1f",
            (long long)o.lines, o.runs, seconds, growth, drift, ratio, fresh, full, home, end,
            right, keys, clip, stall));
}
