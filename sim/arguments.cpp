/*
 * Reads numbers from argument bytes in three ways: parseNumber() demands that the whole text fit a
 * given shape, digitsValue() takes nothing but digits, and leadingNumber() takes what it can from
 * the front and ignores the rest.
 */
#include "sim/arguments.h"

#include <QByteArray>

namespace pivotrix::sim {

std::optional<double> parseNumber(QByteArrayView text, qsizetype intDigits, qsizetype fracDigits,
                                  bool signAllowed)
{
    qsizetype i = 0;
    if (signAllowed && text.startsWith('-'))
        ++i;
    const qsizetype intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    // At least one digit must precede the point, so .5 is refused, and leading zeros count towards
    // the limit.
    if (i == intStart || i - intStart > intDigits)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const qsizetype fracStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i - fracStart > fracDigits)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return text.toByteArray().toDouble();
}

double leadingNumber(QByteArrayView text)
{
    qsizetype i = 0;
    const bool negative = text.startsWith('-');
    if (negative || text.startsWith('+'))
        ++i;
    // For -12.5x the digits give 12, the fraction adds 0.5, the x ends the reading and the sign
    // makes it -12.5.
    double value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double unit = 0.1;
        for (++i; i < text.size() && isDigit(text[i]); ++i, unit /= 10)
            value += (text[i] - '0') * unit;
    }
    return negative ? -value : value;
}

std::optional<int> digitsValue(QByteArrayView text)
{
    // Nine digits reach 999999999 at most, which fits a 32-bit int.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace pivotrix::sim
