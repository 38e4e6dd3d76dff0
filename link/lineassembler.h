#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace pivotrix {

// Gathers the controller's bytes into lines. CR, LF and CR LF each end a line, also
// when a CR LF is split across two reads; the unfinished tail waits in RxBuffer for
// the next read. A line that grows past the limit (MaxLineBytes unless told
// otherwise) without an end is handed out in pieces, so a flood without line ends can neither hide
// data nor build one line too long for the log to lay out.
class LineAssembler
{
public:
    static constexpr qsizetype MaxLineBytes = 4096;
    // Limits below 4 could not keep a UTF-8 sequence whole; the fuzzer uses small
    // ones so that short inputs reach every way of cutting a line.
    static constexpr qsizetype MinLineLimit = 4;

    explicit LineAssembler(qsizetype lineLimit = MaxLineBytes)
        : m_limit(qMax(lineLimit, MinLineLimit))
    {}

    // Calls onLine(QByteArrayView bytes, bool complete) for each line the chunk
    // completes, in order; complete is false for a piece cut at the limit whose
    // line goes on in the next piece.
    template <typename OnLine> void feed(QByteArrayView chunk, OnLine &&onLine);

    const QByteArray &rxBuffer() const { return RxBuffer; }

    // Hands out the unfinished line and starts afresh, as for the first byte of a new
    // connection: what comes next never joins what came before.
    QByteArray takeUnfinished()
    {
        m_afterCR = false;
        return std::exchange(RxBuffer, QByteArray());
    }

private:
    qsizetype m_limit;
    QByteArray RxBuffer;    // received bytes whose line end has not arrived yet
    bool m_afterCR = false; // the last byte seen was a CR: an LF now belongs to it
    template <typename OnLine> void emitPieces(OnLine &&onLine);
};

template <typename OnLine> void LineAssembler::feed(QByteArrayView chunk, OnLine &&onLine)
{
    const char *p = chunk.data();
    const qsizetype n = chunk.size();
    qsizetype start = 0; // first byte of the current line within the chunk
    qsizetype i = 0;
    if (m_afterCR && n > 0) {
        m_afterCR = false;
        if (p[0] == '\n')
            start = i = 1;
    }
    for (; i < n; ++i) {
        const char c = p[i];
        if (c != '\r' && c != '\n')
            continue;
        if (RxBuffer.isEmpty() && i - start <= m_limit) {
            onLine(QByteArrayView(p + start, i - start), true);
        } else {
            RxBuffer.append(p + start, i - start);
            emitPieces(onLine);
            onLine(QByteArrayView(RxBuffer), true);
            RxBuffer.clear();
        }
        if (c == '\r') {
            if (i + 1 < n) {
                if (p[i + 1] == '\n')
                    ++i;
            } else {
                m_afterCR = true;
            }
        }
        start = i + 1;
    }
    if (start < n) {
        RxBuffer.append(p + start, n - start);
        emitPieces(onLine);
    }
}

// Hands out whole pieces of the limit's size from an over-long RxBuffer, never splitting a
// UTF-8 sequence.
template <typename OnLine> void LineAssembler::emitPieces(OnLine &&onLine)
{
    if (RxBuffer.size() <= m_limit)
        return;
    qsizetype from = 0;
    while (RxBuffer.size() - from > m_limit) {
        qsizetype cut = from + m_limit;
        // Back off to the lead byte of a sequence the cut would split (at most 3 back).
        for (int k = 0; k < 3 && (uchar(RxBuffer[cut]) & 0xC0) == 0x80; ++k)
            --cut;
        if ((uchar(RxBuffer[cut]) & 0xC0) == 0x80)
            cut = from + m_limit; // not UTF-8 anyway: cut where the limit is
        onLine(QByteArrayView(RxBuffer.constData() + from, cut - from), false);
        from = cut;
    }
    RxBuffer.remove(0, from);
}

} // namespace pivotrix
