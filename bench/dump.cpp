/*
 * Builds the byte stream the benchmarks send, works out the log text it should produce, and sends
 * it at a set byte rate. The line ends found once in dumpOf decide where expectedLines splits.
 * PacedWriter sends from its writer's thread and shares the send times with callers of sentAt
 * through an atomic count of finished writes.
 */
#include "dump.h"

#include "benchsupport.h"

#include "sim/simengine.h"

#include <algorithm>
#include <utility>

#include <time.h>

namespace bench {

Dump dumpOf(QByteArray bytes)
{
    Dump d;
    d.bytes = std::move(bytes);
    for (qsizetype i = 0; i < d.bytes.size(); ++i)
        if (endsLine(d.bytes[i], i > 0 ? d.bytes[i - 1] : 0))
            d.lineEnds.push_back(i);
    return d;
}

Dump makeDump(qsizetype atLeast)
{
    using pivotrix::sim::Millis;
    pivotrix::sim::SimOptions options;
    options.debugPeriod = Millis(1000);
    pivotrix::sim::SimEngine controller(options);
    QByteArray bytes;
    // The first block comes with the echo of \D; the dump alone is wanted.
    controller.receive("\\D\r", Millis(0));
    for (Millis now(1000); bytes.size() < atLeast; now += Millis(1000))
        bytes += controller.advance(now);
    return dumpOf(std::move(bytes));
}

QStringList expectedLines(const Dump &d, size_t lines)
{
    QStringList out;
    qsizetype start = 0;
    for (size_t k = 0; k < lines && k < d.lineEnds.size(); ++k) {
        QByteArray line = d.bytes.mid(start, d.lineEnds[k] - start);
        if (line.startsWith('\n') && start > 0 && d.bytes[start - 1] == '\r')
            line.remove(0, 1);
        out << QString::fromLatin1(line);
        start = d.lineEnds[k] + 1;
        // The LF of a CR LF has no entry in lineEnds, so it is stepped over here: in "A\r\nB\r"
        // the ends are 1 and 4, and the second line starts at 3.
        if (d.bytes[d.lineEnds[k]] == '\r' && start < d.bytes.size() && d.bytes[start] == '\n')
            ++start;
    }
    return out;
}

// The dump is kept by reference and must outlive the writer. 1000 bytes in writes of 64 need 1000
// / 64 + 1 = 16 time slots, the last for the 40 bytes left over.
PacedWriter::PacedWriter(int fd, const Dump &dump, int writeSize, int rate)
    : m_dump(dump)
    , m_writeSize(writeSize)
    , m_periodNs(std::int64_t(1e9 * writeSize / rate))
    , m_sentAt(size_t(dump.bytes.size() / writeSize + 1), 0)
    , m_writer(fd, [this](Writer &w) { run(w); })
{}

std::int64_t PacedWriter::sentAt(qsizetype offset) const
{
    const size_t w = size_t(offset / m_writeSize);
    return w < m_written.load(std::memory_order_acquire) ? m_sentAt[w] : 0;
}

void PacedWriter::run(Writer &w)
{
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    const char *p = m_dump.bytes.constData();
    const qsizetype total = m_dump.bytes.size();
    for (qsizetype at = 0; at < total && !w.stopping(); at += m_writeSize) {
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const size_t n = size_t(std::min<qsizetype>(m_writeSize, total - at));
        if (!w.write(p + at, n))
            break;
        const size_t k = size_t(at / m_writeSize);
        m_sentAt[k] = nowNs();
        // Stored after the time and with release, so a reader that loads the new count with
        // acquire also finds the slot filled.
        m_written.store(k + 1, std::memory_order_release);
        due.tv_nsec += long(m_periodNs);
        while (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
    }
}

} // namespace bench
