// Reply assembly on arbitrary bytes cut into arbitrary reads. Input: the low three
// bits of byte 0 give the number k of chunk-size bytes that follow; the rest is what
// the controller sends, cut into reads of those sizes in turn (k == 0: one read).
// The top five bits r set the line limit: 4 + 2r bytes, so that short inputs reach
// lines of many pieces and every way of cutting one (the program's own limit only
// changes where the cuts fall, and long inputs are slow to check); r == 31 keeps the
// program's own limit.
#include "fuzzcheck.h"
#include "link/logtext.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

using pivotrix::LineAssembler;

namespace {

// The lines an assembler hands out, kept as spans of one buffer: a flood of short
// lines must not cost an allocation per line, or the checks, not the code under
// test, set the pace.
struct Piece
{
    qsizetype begin;
    qsizetype size;
    bool complete;
    bool operator==(const Piece &o) const
    {
        return begin == o.begin && size == o.size && complete == o.complete;
    }
};

struct Pieces
{
    QByteArray bytes;
    std::vector<Piece> list;
    void add(QByteArrayView b, bool complete)
    {
        list.push_back({bytes.size(), b.size(), complete});
        bytes.append(b);
    }
    QByteArrayView at(const Piece &p) const
    {
        return QByteArrayView(bytes).sliced(p.begin, p.size);
    }
};

// Small sizes find the split CR LF and UTF-8 cases; the top values give reads of
// 1 to 16 KiB, past the piece limit.
qsizetype chunkSize(uint8_t b)
{
    return b < 0xF0 ? b : qsizetype(b - 0xEF) * 1024;
}

bool hasLineEnd(QByteArrayView b)
{
    return b.contains('\r') || b.contains('\n');
}

// What the reads say, with every line end written as LF.
QByteArray normalized(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool isControl(char16_t u)
{
    return (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// The log must never break a line of its own, show a raw control character or be
// blank for bytes that were there; clean UTF-8 text is shown as it is.
void checkRendering(QByteArrayView bytes, QStringView shown)
{
    FUZZ_CHECK(shown.isEmpty() == bytes.isEmpty());
    bool ascii = true;
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u == u'\t' || u >= 0x20);
        FUZZ_CHECK(u < 0x7F || u > 0x9F);
        FUZZ_CHECK(u != 0x2028 && u != 0x2029);
    }
    for (const char b : bytes)
        ascii = ascii && uchar(b) < 0x80;
    if (ascii) {
        // The common case, checked without decoding: text without control
        // characters comes through byte for byte.
        for (const char b : bytes)
            if (isControl(uchar(b)))
                return;
        FUZZ_CHECK(shown == QLatin1StringView(bytes.data(), bytes.size()));
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return;
    for (const QChar c : text)
        if (isControl(c.unicode()))
            return;
    FUZZ_CHECK(shown == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype k = qMin(qsizetype(data[0] % 8), qsizetype(size - 1));
    const int r = data[0] >> 3;
    const qsizetype limit = r == 31 ? LineAssembler::MaxLineBytes : 4 + 2 * r;
    const auto *sizeBytes = data + 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1 + k), qsizetype(size) - 1 - k);

    QList<qsizetype> sizes;
    bool anyNonZero = false;
    for (qsizetype i = 0; i < k; ++i) {
        sizes.append(chunkSize(sizeBytes[i]));
        anyNonZero = anyNonZero || sizes.back() > 0;
    }
    if (!anyNonZero)
        sizes = {input.size()};

    LineAssembler chunked(limit);
    LineAssembler logged(limit);
    Pieces pieces;
    pieces.bytes.reserve(input.size());
    QString log;
    qsizetype logLines = 0;
    const auto collect = [&pieces, limit](QByteArrayView bytes, bool complete) {
        FUZZ_CHECK(bytes.size() <= limit);
        FUZZ_CHECK(!hasLineEnd(bytes));
        pieces.add(bytes, complete);
    };
    // Past MaxReads the rest goes in one read: hundreds of tiny reads of one long
    // line add little (every split that matters shows in the first few) and make
    // each input slow to check.
    constexpr qsizetype MaxReads = 64;
    qsizetype pos = 0;
    for (qsizetype n = 0; pos < input.size() || n == 0; ++n) {
        // An empty read is fed as well: it must not lose a CR waiting for its LF.
        const qsizetype len = n + 1 == MaxReads ? input.size() - pos
                                                : qMin(sizes[n % sizes.size()], input.size() - pos);
        const QByteArrayView chunk = QByteArrayView(input).sliced(pos, len);
        const qsizetype waiting = chunked.rxBuffer().size();
        chunked.feed(chunk, collect);
        const QByteArrayView rx(chunked.rxBuffer());
        FUZZ_CHECK(rx.size() <= limit);
        // What waits never holds a line end. Where the read only added to it, its new
        // bytes are the read's, so only they need a look: scanning the whole tail
        // after each of hundreds of small reads made long lines quadratic to check.
        if (rx.size() == waiting + len) {
            FUZZ_CHECK(rx.sliced(waiting) == chunk);
            FUZZ_CHECK(!hasLineEnd(chunk));
        } else {
            FUZZ_CHECK(!hasLineEnd(rx));
        }
        qsizetype count = -1;
        log += pivotrix::feedForLog(logged, chunk, &count);
        logLines += count;
        pos += len;
    }

    // Nothing lost, nothing made up: the pieces, an LF after each whole line, and
    // the waiting tail are the input with its line ends written as LF.
    QByteArray joined;
    joined.reserve(input.size() + qsizetype(pieces.list.size()));
    for (const Piece &p : pieces.list) {
        joined += pieces.at(p);
        if (p.complete)
            joined += '\n';
    }
    joined += chunked.rxBuffer();
    FUZZ_CHECK(joined == normalized(input));

    // How the bytes were cut into reads changes nothing.
    LineAssembler whole(limit);
    Pieces wholePieces;
    whole.feed(input, [&wholePieces](QByteArrayView bytes, bool complete) {
        wholePieces.add(bytes, complete);
    });
    FUZZ_CHECK(wholePieces.list == pieces.list);
    FUZZ_CHECK(wholePieces.bytes == pieces.bytes);
    FUZZ_CHECK(whole.rxBuffer() == chunked.rxBuffer());

    // The log is the pieces rendered one per row, a cut piece marked as such; a
    // line is never cut inside a UTF-8 sequence, so its pieces render to what the
    // whole line renders to.
    QString expectedLog;
    expectedLog.reserve(log.size());
    QByteArray line;       // the bytes of a line that came in several pieces
    QString shownInPieces; // and how its pieces were shown
    for (const Piece &p : pieces.list) {
        const QByteArrayView bytes = pieces.at(p);
        const qsizetype from = expectedLog.size();
        pivotrix::appendRendered(expectedLog, bytes);
        const QStringView shown = QStringView(expectedLog).sliced(from);
        checkRendering(bytes, shown);
        if (!p.complete || !line.isEmpty()) {
            line += bytes;
            shownInPieces += shown;
        }
        if (!p.complete)
            expectedLog += QChar(pivotrix::ContinuationMark);
        expectedLog += u'\n';
        if (p.complete && !line.isEmpty()) {
            FUZZ_CHECK(shownInPieces == pivotrix::renderLine(line));
            line.clear();
            shownInPieces.clear();
        }
    }
    FUZZ_CHECK(log == expectedLog);
    FUZZ_CHECK(logLines == qsizetype(pieces.list.size()));
    FUZZ_CHECK(logged.rxBuffer() == chunked.rxBuffer());
    if (!line.isEmpty()) {
        line += chunked.rxBuffer();
        shownInPieces += pivotrix::renderLine(chunked.rxBuffer());
        FUZZ_CHECK(shownInPieces == pivotrix::renderLine(line));
    }

    // Line ends themselves only reach the renderer here.
    const QString all = pivotrix::renderLine(input);
    checkRendering(input, all);
    return 0;
}
