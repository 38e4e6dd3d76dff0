// Reply assembly on arbitrary bytes cut into arbitrary reads. Input: the low three
// bits of byte 0 give the number k of chunk-size bytes that follow; the rest is what
// the controller sends, cut into reads of those sizes in turn (k == 0: one read).
// When the top five bits r are 24 or more, what it sends is repeated up to (r - 22)
// KiB, so that a short input reaches lines too long for one or two pieces; a quarter
// of the inputs only, as long inputs in one-byte reads are slow to check.
#include "fuzzcheck.h"
#include "link/logtext.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

using pivotrix::LineAssembler;

namespace {

struct Piece
{
    QByteArray bytes;
    bool complete;
    bool operator==(const Piece &o) const { return complete == o.complete && bytes == o.bytes; }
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

// The log must never break a line of its own, show a raw control character or be
// blank for bytes that were there.
void checkRendering(QByteArrayView bytes, const QString &shown)
{
    FUZZ_CHECK(shown.isEmpty() == bytes.isEmpty());
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        FUZZ_CHECK(u == u'\t' || u >= 0x20);
        FUZZ_CHECK(u < 0x7F || u > 0x9F);
        FUZZ_CHECK(u != 0x2028 && u != 0x2029);
    }
    // Clean UTF-8 text is shown as it is.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return;
    }
    FUZZ_CHECK(shown == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype k = qMin(qsizetype(data[0] % 8), qsizetype(size - 1));
    const int r = data[0] >> 3;
    const qsizetype repeatTo = r >= 24 ? qsizetype(r - 22) * 1024 : 0;
    const auto *sizeBytes = data + 1;
    const QByteArray sent(reinterpret_cast<const char *>(data + 1 + k), qsizetype(size) - 1 - k);
    QByteArray input = sent;
    while (!sent.isEmpty() && input.size() < repeatTo)
        input += sent;

    QList<qsizetype> sizes;
    bool anyNonZero = false;
    for (qsizetype i = 0; i < k; ++i) {
        sizes.append(chunkSize(sizeBytes[i]));
        anyNonZero = anyNonZero || sizes.back() > 0;
    }
    if (!anyNonZero)
        sizes = {input.size()};

    LineAssembler chunked;
    LineAssembler logged;
    QList<Piece> pieces;
    QString log;
    qsizetype logLines = 0;
    const auto collect = [&pieces](QByteArrayView bytes, bool complete) {
        FUZZ_CHECK(bytes.size() <= LineAssembler::MaxLineBytes);
        FUZZ_CHECK(!hasLineEnd(bytes));
        pieces.append({bytes.toByteArray(), complete});
    };
    // Past MaxReads the rest goes in one read: thousands of tiny reads of one long
    // line add little and make each input slow to check.
    constexpr qsizetype MaxReads = 512;
    qsizetype pos = 0;
    for (qsizetype n = 0; pos < input.size() || n == 0; ++n) {
        // An empty read is fed as well: it must not lose a CR waiting for its LF.
        const qsizetype len = n + 1 == MaxReads ? input.size() - pos
                                                : qMin(sizes[n % sizes.size()], input.size() - pos);
        const QByteArrayView chunk = QByteArrayView(input).sliced(pos, len);
        chunked.feed(chunk, collect);
        FUZZ_CHECK(chunked.rxBuffer().size() <= LineAssembler::MaxLineBytes);
        FUZZ_CHECK(!hasLineEnd(chunked.rxBuffer()));
        qsizetype count = -1;
        log += pivotrix::feedForLog(logged, chunk, &count);
        logLines += count;
        pos += len;
    }

    // Nothing lost, nothing made up: the pieces, an LF after each whole line, and
    // the waiting tail are the input with its line ends written as LF.
    QByteArray joined;
    for (const Piece &p : pieces) {
        joined += p.bytes;
        if (p.complete)
            joined += '\n';
    }
    joined += chunked.rxBuffer();
    FUZZ_CHECK(joined == normalized(input));

    // How the bytes were cut into reads changes nothing.
    LineAssembler whole;
    QList<Piece> wholePieces;
    whole.feed(input, [&wholePieces](QByteArrayView bytes, bool complete) {
        wholePieces.append({bytes.toByteArray(), complete});
    });
    FUZZ_CHECK(wholePieces == pieces);
    FUZZ_CHECK(whole.rxBuffer() == chunked.rxBuffer());

    // The log is the pieces rendered one per row, a cut piece marked as such; a
    // line is never cut inside a UTF-8 sequence, so its pieces render to what the
    // whole line renders to.
    QString expectedLog;
    QByteArray line;
    QString shownInPieces;
    const auto checkLine = [&] {
        FUZZ_CHECK(shownInPieces == pivotrix::renderLine(line));
        line.clear();
        shownInPieces.clear();
    };
    for (const Piece &p : pieces) {
        const QString shown = pivotrix::renderLine(p.bytes);
        checkRendering(p.bytes, shown);
        expectedLog += shown;
        if (!p.complete)
            expectedLog += QChar(pivotrix::ContinuationMark);
        expectedLog += u'\n';
        line += p.bytes;
        shownInPieces += shown;
        if (p.complete)
            checkLine();
    }
    FUZZ_CHECK(log == expectedLog);
    FUZZ_CHECK(logLines == pieces.size());
    FUZZ_CHECK(logged.rxBuffer() == chunked.rxBuffer());
    line += chunked.rxBuffer();
    shownInPieces += pivotrix::renderLine(chunked.rxBuffer());
    checkLine();

    // Line ends themselves only reach the renderer here.
    checkRendering(input, pivotrix::renderLine(input));
    return 0;
}
