#pragma once

// The controller's debug dump as the benchmarks feed it: the full build's, from the
// simulated controller's own engine, and a writer that sends it at the serial line's
// pace.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "benchsupport.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace bench {

// The dump as one stream of bytes, and for each line the offset of the byte that
// ends it (CR, LF, or CR LF counted once, as the log splits them).
struct Dump
{
    QByteArray bytes;
    std::vector<qsizetype> lineEnds;
};

// Whether c ends a line, as the log splits them: CR, or LF not after CR.
inline bool endsLine(char c, char previous)
{
    return c == '\r' || (c == '\n' && previous != '\r');
}

// These bytes as a dump, their line ends found.
Dump dumpOf(QByteArray bytes);

// The full build's dump, back to back as with its shortest period, at least `atLeast`
// bytes of it: its clock moves on and the moon with it, so no two blocks are alike.
Dump makeDump(qsizetype atLeast);

// The line-by-line text the log should hold for the first `lines` lines.
QStringList expectedLines(const Dump &d, size_t lines);

// Writes the dump at the line's rate in writes of a fixed size (a Writer's body), each
// write at its due time (never catching up in a burst), and notes when each write
// went out.
class PacedWriter
{
public:
    PacedWriter(int fd, const Dump &dump, int writeSize, int rate);

    void start() { m_writer.start(); }
    void stop() { m_writer.stop(); }
    double cpuSeconds() const { return m_writer.cpuSeconds(); } // so far; all after stop()
    QString error() const { return m_writer.error(); }          // after stop()
    // When the byte at offset went out, or 0 when it has not.
    std::int64_t sentAt(qsizetype offset) const;

private:
    void run(Writer &w);

    const Dump &m_dump;
    int m_writeSize;
    std::int64_t m_periodNs;
    std::vector<std::int64_t> m_sentAt;
    std::atomic<size_t> m_written{0};
    Writer m_writer; // last: its thread ends before the rest goes
};

} // namespace bench
