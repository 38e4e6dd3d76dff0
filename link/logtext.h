#pragma once

#include "link/lineassembler.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace pivotrix {

// Marks the end of a piece of a line that the log shows in several pieces.
inline constexpr char16_t ContinuationMark = u'\u21A9';

// The log's view of a line's bytes: UTF-8 text as it is, tab kept, other control
// characters as their Unicode control pictures (NUL as U+2400, ESC as U+241B,
// DEL as U+2421), C1 controls and Unicode line separators as ⟨U+0085⟩-style
// tokens, and each byte that is not valid UTF-8 as its hex value, such as ⟨FF⟩, all
// in mathematical angle brackets (U+27E8, U+27E9). Nothing is dropped.
void appendRendered(QString &out, QByteArrayView bytes);
QString renderLine(QByteArrayView bytes);

// Feeds the chunk to the assembler and returns the lines it completes rendered for
// the log, each followed by '\n' (a piece cut at the line limit ends in the
// ContinuationMark); *lineCount (if given) receives their number.
QString feedForLog(LineAssembler &assembler, QByteArrayView chunk, qsizetype *lineCount = nullptr);

// The assembler's unfinished line, rendered and ended by '\n' as a line of its own, and
// the assembler emptied; empty when nothing was waiting.
QString takeUnfinishedForLog(LineAssembler &assembler);

// Calls visit(line, text) for each line of a batch as the conversation logs them (each
// ended by '\n'; the last may lack it): line without its '\n', text with it.
template <typename Visit> void forEachLoggedLine(QStringView lines, Visit &&visit)
{
    for (qsizetype start = 0; start < lines.size();) {
        const qsizetype end = lines.indexOf(u'\n', start);
        const qsizetype lineEnd = end < 0 ? lines.size() : end;
        const qsizetype next = end < 0 ? lines.size() : end + 1;
        visit(lines.sliced(start, lineEnd - start), lines.sliced(start, next - start));
        start = next;
    }
}

} // namespace pivotrix
