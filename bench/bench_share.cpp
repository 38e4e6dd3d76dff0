// A tracking program polling the position, as gpredict does all night, through the
// program's shared port and, in the same run, through hamlib's rotctld (GS-232B,
// model 603) on a second simulated controller: what each costs for the same work.
//   - CPU: the share of one core each takes (the program: the process's CPU time,
//     less the tracker thread's; rotctld: its own process),
//   - resident memory at the end of each case,
//   - the round trip of "p" (request sent to its last reply line read), median and p99,
// at 1 Hz, at 10 Hz and as fast as the line allows (the next request as soon as the
// reply is in), the program with its console shown and hidden.
//
// Usage: bench_share [--seconds N] [--runs N] [--long SECONDS]
// Each case runs --seconds (20), --runs (3) times in turn; targets are judged on the
// medians. --long adds a watch of that many seconds at 10 Hz, console shown, noting
// the resident size and the heap in use every 30 s, and reports the resident slope
// after the first two minutes.
// The simulator is the one built beside the benchmark, or $PIVOTRIX_SIM.
// Exit code: 0 all targets met, 1 a target missed (each one is named), 2 the run
// itself failed (no simulator, no rotctld, a request unanswered, an error reported).
#include "benchsupport.h"
#include "station.h"

#include <QApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace bench;

// Targets: the program's CPU over rotctld's at 10 Hz.
constexpr double MaxRatioHidden = 2.0;
constexpr double MaxRatioShown = 3.0;
// Resident growth over an hour of polling, where it is measured (--long).
constexpr double MaxGrowthMiBPerHour = 1.0;
constexpr int ReplyPatienceMs = 3000; // a request unanswered this long fails the run

struct Options
{
    double seconds = 20;
    int runs = 3;
    double longSeconds = 0;
    bool record = true;
};

Options parseOptions()
{
    Options o;
    const bench::CommandLine cli(
        QStringLiteral("Polls the position through the program's shared port and through "
                       "rotctld."),
        {numberOption("seconds", "Seconds per case (at least 2).", o.seconds),
         numberOption("runs", "Runs; the median is reported.", o.runs),
         numberOption("long", "Seconds of a watch of the resident size (0: none).",
                      o.longSeconds)});
    o.seconds = cli.readNumber(QStringLiteral("seconds"), 2, 1e7);
    o.runs = int(cli.readNumber(QStringLiteral("runs"), 1, 100));
    o.longSeconds = cli.readNumber(QStringLiteral("long"), 0, 1e7);
    o.record = cli.record();
    Station::antennaShown = cli.antenna();
    return o;
}

// A tracker on its own thread: a TCP client that asks "p" at a fixed rate (0: the
// next request as soon as the last reply is in) and notes each round trip.
class Tracker
{
public:
    // keepTrips false: the round trips are not kept, for a watch of the program's memory
    // that would otherwise count the tracker's list of them growing by every poll.
    Tracker(quint16 port, double hz, bool keepTrips = true)
        : m_port(port)
        , m_hz(hz)
        , m_keepTrips(keepTrips)
    {}
    ~Tracker() { stop(); }
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;

    // Connects and has the first reply in before returning; false with error().
    bool start()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int tries = 0;; ++tries) {
            if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                break;
            if (tries == 100) {
                m_error = QStringLiteral("cannot connect to port %1: %2")
                              .arg(m_port)
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            ::close(m_fd);
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::usleep(100'000);
        }
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::atomic<bool> ready{false};
        m_thread = std::thread([this, &ready] { run(ready); });
        while (!ready && !m_done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_error.isEmpty();
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            // The program answers on this thread: a request still out gets its reply.
            while (!m_done)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_thread.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // After stop():
    QString error() const { return m_error; }
    double cpuSeconds() const { return m_cpu; }
    // Round trips in ms, the first one (the connection's) left out.
    const std::vector<double> &roundTrips() const { return m_trips; }

private:
    // One request and its reply: the two lines of a position, or one "RPRT" line.
    bool ask()
    {
        const std::int64_t t0 = nowNs();
        if (::send(m_fd, "p\n", 2, MSG_NOSIGNAL) != 2) {
            m_error =
                QStringLiteral("send failed: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        int lines = 0;
        while (lines < 2) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, ReplyPatienceMs) <= 0) {
                m_error = QStringLiteral("no reply to p within %1 ms").arg(ReplyPatienceMs);
                return false;
            }
            char buf[256];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_error = QStringLiteral("the connection ended");
                return false;
            }
            m_reply.append(buf, qsizetype(n));
            while (lines < 2 && m_reply.contains('\n')) {
                const qsizetype end = m_reply.indexOf('\n');
                const QByteArray line = m_reply.left(end);
                m_reply.remove(0, end + 1);
                if (line.startsWith("RPRT")) {
                    m_error = QStringLiteral("p was answered with ") + QString::fromLatin1(line);
                    return false;
                }
                ++lines;
            }
        }
        if (m_keepTrips)
            m_trips.push_back(double(nowNs() - t0) / 1e6);
        return true;
    }

    void run(std::atomic<bool> &ready)
    {
        const double cpu0 = threadCpuSeconds();
        const bool first = ask();
        m_trips.clear();
        ready = true;
        timespec due{};
        ::clock_gettime(CLOCK_MONOTONIC, &due);
        const long periodNs = m_hz > 0 ? long(1e9 / m_hz) : 0;
        while (first && !m_stop) {
            if (periodNs > 0) {
                due.tv_nsec += periodNs;
                while (due.tv_nsec >= 1'000'000'000L) {
                    due.tv_nsec -= 1'000'000'000L;
                    ++due.tv_sec;
                }
                ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
                if (m_stop)
                    break;
            }
            if (!ask())
                break;
        }
        m_cpu = threadCpuSeconds() - cpu0;
        m_done = true;
    }

    quint16 m_port;
    double m_hz;
    bool m_keepTrips;
    int m_fd = -1;
    QByteArray m_reply;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::vector<double> m_trips;
    double m_cpu = 0;
    QString m_error;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(p / 100 * double(v.size()))) - 1)];
}

struct CaseResult
{
    QString failure;
    double cpuPercent = 0;
    double residentMiB = 0;
    double rttMedianMs = 0;
    double rttP99Ms = 0;
    double pollsPerSecond = 0;
};

void finish(CaseResult &r, const Tracker &t, double seconds)
{
    if (r.failure.isEmpty() && !t.error().isEmpty())
        r.failure = t.error();
    r.rttMedianMs = median(t.roundTrips());
    r.rttP99Ms = percentile(t.roundTrips(), 99);
    r.pollsPerSecond = double(t.roundTrips().size()) / seconds;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The program sharing the controller that `pty` leads to, and a tracker polling it at
// hz; failure says why not.
struct Polled
{
    Station station;
    std::unique_ptr<Tracker> tracker; // goes before the station it polls
    QString failure;
    Polled(const QString &pty, bool shown, double hz, bool keepTrips = true)
        : station(shown, pty)
    {
        if (!station.failure.isEmpty()) {
            failure = station.failure;
            return;
        }
        station.windows.startSharing(QStringLiteral("127.0.0.1:0"));
        tracker = std::make_unique<Tracker>(station.windows.shareServer.port(), hz, keepTrips);
        if (!tracker->start())
            failure = tracker->error();
    }
};

CaseResult runPivotrix(const QString &pty, double hz, bool shown, double seconds)
{
    CaseResult r;
    Polled polled(pty, shown, hz);
    if (!polled.failure.isEmpty()) {
        r.failure = polled.failure;
        return r;
    }
    const std::int64_t t0 = nowNs();
    const double cpu0 = processCpuSeconds();
    runFor(seconds);
    const double cpu1 = processCpuSeconds();
    const double wall = double(nowNs() - t0) / 1e9;
    polled.tracker->stop();
    r.cpuPercent = 100 * (cpu1 - cpu0 - polled.tracker->cpuSeconds()) / wall;
    r.residentMiB = double(readRss().now) / (1 << 20);
    finish(r, *polled.tracker, wall);
    return r;
}

// Any free port on the loopback address, for rotctld to listen on.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// rotctld on the controller that `pty` leads to.
CaseResult runRotctld(const QString &pty, double hz, double seconds)
{
    CaseResult r;
    const quint16 port = freePort();
    Child rotctld(QStringLiteral("rotctld"), {"-m", "603", "-r", pty, "-s", "9600", "-T",
                                              "127.0.0.1", "-t", QString::number(port)});
    if (!rotctld.running()) {
        r.failure = QStringLiteral("rotctld did not start (Debian package libhamlib-utils)");
        return r;
    }
    Tracker tracker(port, hz);
    if (!tracker.start()) {
        r.failure = QStringLiteral("rotctld: ") + tracker.error();
        return r;
    }
    const std::int64_t t0 = nowNs();
    const double cpu0 = processCpuSecondsOf(rotctld.pid());
    runFor(seconds);
    const double cpu1 = processCpuSecondsOf(rotctld.pid());
    const double wall = double(nowNs() - t0) / 1e9;
    r.residentMiB = double(residentOf(rotctld.pid())) / (1 << 20);
    tracker.stop();
    r.cpuPercent = 100 * (cpu1 - cpu0) / wall;
    finish(r, tracker, wall);
    return r;
}

// The resident size (and the heap in use) of the program polled at 10 Hz, console
// shown, every 30 s; the slope of the resident size in MiB an hour after the first two
// minutes.
struct LongResult
{
    QString failure;
    double startMiB = 0;
    double endMiB = 0;
    double slopeMiBPerHour = 0;
};

LongResult runLong(const QString &pty, double seconds)
{
    LongResult r;
    Polled polled(pty, true, 10, false);
    if (!polled.failure.isEmpty()) {
        r.failure = polled.failure;
        return r;
    }
    const Station &station = polled.station;
    const std::int64_t t0 = nowNs();
    std::vector<double> hours, mib;
    QTimer every;
    every.setInterval(30'000);
    QObject::connect(&every, &QTimer::timeout, &every, [&] {
        const double h = double(nowNs() - t0) / 3600e9;
        const double m = double(readRss().now) / (1 << 20);
        // The heap in use tells a leak from the allocator keeping what was freed.
        std::printf("    %6.1f min  %8.2f MiB resident  %8.2f MiB heap in use  %6d log lines\n",
                    h * 60, m, double(heapInUse()) / (1 << 20), station.lines());
        std::fflush(stdout);
        if (h * 60 >= 2) {
            hours.push_back(h);
            mib.push_back(m);
        }
    });
    every.start();
    r.startMiB = double(readRss().now) / (1 << 20);
    runFor(seconds);
    r.endMiB = double(readRss().now) / (1 << 20);
    polled.tracker->stop();
    r.failure = polled.tracker->error();
    r.slopeMiBPerHour = slope(hours, mib);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::Process process(argc, argv);
    const Options o = parseOptions();
    process.useOwnFolders(o.record);

    std::printf("Pivotrix share: a tracker polling p through the program and through rotctld "
                "-m 603, %.0f s a case, %d runs, platform %s\n\n",
                o.seconds, o.runs, qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    Verdict verdict;
    QStringList &failures = verdict.failures;
    QStringList &missed = verdict.missed;
    const Simulator ours, theirs;
    if (!ours.failure.isEmpty() || !theirs.failure.isEmpty()) {
        failures << ours.failure + theirs.failure;
        return verdict.finish("BENCH_SHARE", QStringLiteral("seconds=%1").arg(o.seconds));
    }

    struct Case
    {
        QString name;
        double hz;
        int who; // 0 the program, console shown; 1 hidden; 2 rotctld
        std::vector<CaseResult> runs;
    };
    std::vector<Case> cases;
    for (const double hz : {1.0, 10.0, 0.0}) {
        const QString rate = hz > 0 ? QStringLiteral("%1 Hz").arg(hz) : QStringLiteral("max");
        cases.push_back({QStringLiteral("Pivotrix, console shown, ") + rate, hz, 0, {}});
        cases.push_back({QStringLiteral("Pivotrix, console hidden, ") + rate, hz, 1, {}});
        cases.push_back({QStringLiteral("rotctld -m 603, ") + rate, hz, 2, {}});
    }
    for (int run = 0; run < o.runs; ++run) {
        for (Case &c : cases)
            c.runs.push_back(c.who == 2 ? runRotctld(theirs.pty, c.hz, o.seconds)
                                        : runPivotrix(ours.pty, c.hz, c.who == 0, o.seconds));
        std::printf("  run %d of %d done\n", run + 1, o.runs);
        std::fflush(stdout);
    }

    std::printf("\n  %-34s %8s %10s %9s %9s %8s\n", "case (medians)", "CPU %", "resident",
                "rtt p50", "rtt p99", "polls/s");
    std::printf("  %-34s %8s %10s %9s %9s\n", "", "", "MiB", "ms", "ms");
    QStringList summary;
    std::vector<double> cpuOf(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        std::vector<double> cpu, rss, p50, p99, polls;
        for (size_t k = 0; k < c.runs.size(); ++k) {
            const CaseResult &t = c.runs[k];
            if (!t.failure.isEmpty())
                failures << QStringLiteral("%1, run %2: %3").arg(c.name).arg(k + 1).arg(t.failure);
            cpu.push_back(t.cpuPercent);
            rss.push_back(t.residentMiB);
            p50.push_back(t.rttMedianMs);
            p99.push_back(t.rttP99Ms);
            polls.push_back(t.pollsPerSecond);
        }
        cpuOf[i] = median(cpu);
        std::printf("  %-34s %8.2f %10.1f %9.1f %9.1f %8.1f\n", qPrintable(c.name), cpuOf[i],
                    median(rss), median(p50), median(p99), median(polls));
        summary << QStringLiteral("cpu_%1_%2=%3 p50_%1_%2=%4")
                       .arg(c.who == 0   ? "shown"
                            : c.who == 1 ? "hidden"
                                         : "rotctld")
                       .arg(c.hz > 0 ? QString::number(c.hz) : QStringLiteral("max"))
                       .arg(cpuOf[i], 0, 'f', 2)
                       .arg(median(p50), 0, 'f', 1);
    }
    // The 10 Hz cases are the second triple.
    const double rotctld10 = cpuOf[5];
    const double shownRatio = rotctld10 > 0 ? cpuOf[3] / rotctld10 : 0;
    const double hiddenRatio = rotctld10 > 0 ? cpuOf[4] / rotctld10 : 0;
    std::printf("\n  at 10 Hz, the program's CPU over rotctld's: %.2fx console shown (target "
                "<= %.0fx), %.2fx hidden (target <= %.0fx)\n",
                shownRatio, MaxRatioShown, hiddenRatio, MaxRatioHidden);
    if (shownRatio > MaxRatioShown)
        missed << QStringLiteral("10 Hz, console shown: %1x rotctld's CPU, target <= %2x")
                      .arg(shownRatio, 0, 'f', 2)
                      .arg(MaxRatioShown);
    if (hiddenRatio > MaxRatioHidden)
        missed << QStringLiteral("10 Hz, console hidden: %1x rotctld's CPU, target <= %2x")
                      .arg(hiddenRatio, 0, 'f', 2)
                      .arg(MaxRatioHidden);

    if (o.longSeconds > 0) {
        std::printf("\n  a watch of %.0f s at 10 Hz, console shown\n", o.longSeconds);
        const LongResult l = runLong(ours.pty, o.longSeconds);
        if (!l.failure.isEmpty())
            failures << QStringLiteral("long watch: ") + l.failure;
        const bool ok = l.slopeMiBPerHour <= MaxGrowthMiBPerHour;
        std::printf("  resident %.1f MiB at the start, %.1f MiB at the end; after the first two "
                    "minutes %.2f MiB an hour (target <= %.1f): %s\n",
                    l.startMiB, l.endMiB, l.slopeMiBPerHour, MaxGrowthMiBPerHour,
                    ok ? "ok" : "MISSED");
        if (!ok)
            missed << QStringLiteral("resident memory grew %1 MiB an hour under polling")
                          .arg(l.slopeMiBPerHour, 0, 'f', 2);
        summary << QStringLiteral("long_mib_per_hour=%1").arg(l.slopeMiBPerHour, 0, 'f', 2);
    }
    std::printf("\n");
    verdict.reportErrors(process.errors);
    return verdict.finish("BENCH_SHARE", QStringLiteral("seconds=%1 runs=%2 %3 shown_vs_rotctld=%4 "
                                                        "hidden_vs_rotctld=%5")
                                             .arg(o.seconds)
                                             .arg(o.runs)
                                             .arg(summary.join(u' '))
                                             .arg(shownRatio, 0, 'f', 2)
                                             .arg(hiddenRatio, 0, 'f', 2));
}
