#include "link/logtext.h"

namespace pivotrix {
namespace {

// Tokens are written digit by digit: a flood of binary garbage turns every byte
// into one, and formatting each through a temporary string made the log's
// slowest path allocate per byte.
constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

void appendHexByte(QString &out, uchar b)
{
    const char16_t token[] = {u'\u27E8', HexDigits[b >> 4], HexDigits[b & 0xF], u'\u27E9'};
    out.append(QStringView(token, 4));
}

// A code point as U+0085 (four hex digits suffice: only C1 controls and the line
// separators are shown this way).
void appendCodePointToken(QString &out, char32_t cp)
{
    const char16_t token[] = {u'\u27E8',
                              u'U',
                              u'+',
                              HexDigits[(cp >> 12) & 0xF],
                              HexDigits[(cp >> 8) & 0xF],
                              HexDigits[(cp >> 4) & 0xF],
                              HexDigits[cp & 0xF],
                              u'\u27E9'};
    out.append(QStringView(token, 8));
}

// Length of the valid UTF-8 sequence at p (2 to 4), or 0 when it is not one.
int utf8Sequence(const uchar *p, qsizetype left, char32_t *cp)
{
    const uchar b = p[0];
    int len;
    char32_t v;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        v = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        v = b & 0x07;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

} // namespace

void appendRendered(QString &out, QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Plain printable ASCII is by far the common case: copy it in runs.
        qsizetype run = i;
        while (run < n && ((p[run] >= 0x20 && p[run] < 0x7F) || p[run] == '\t'))
            ++run;
        if (run > i) {
            out += QLatin1StringView(reinterpret_cast<const char *>(p + i), run - i);
            i = run;
            continue;
        }
        const uchar b = p[i];
        if (b < 0x20) {
            out += QChar(char16_t(0x2400 + b));
            ++i;
        } else if (b == 0x7F) {
            out += QChar(char16_t(0x2421));
            ++i;
        } else {
            char32_t cp = 0;
            const int len = utf8Sequence(p + i, n - i, &cp);
            if (len == 0) {
                appendHexByte(out, b);
                ++i;
                continue;
            }
            if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
                appendCodePointToken(out, cp);
            else
                out += QStringView(QChar::fromUcs4(cp));
            i += len;
        }
    }
}

QString renderLine(QByteArrayView bytes)
{
    QString out;
    appendRendered(out, bytes);
    return out;
}

QString feedForLog(LineAssembler &assembler, QByteArrayView chunk, qsizetype *lineCount)
{
    QString text;
    qsizetype count = 0;
    assembler.feed(chunk, [&](QByteArrayView line, bool complete) {
        appendRendered(text, line);
        if (!complete)
            text += QChar(ContinuationMark);
        text += u'\n';
        ++count;
    });
    if (lineCount)
        *lineCount = count;
    return text;
}

QString takeUnfinishedForLog(LineAssembler &assembler)
{
    const QByteArray rest = assembler.takeUnfinished();
    if (rest.isEmpty())
        return {};
    return renderLine(rest) + u'\n';
}

} // namespace pivotrix
