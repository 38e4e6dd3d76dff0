#pragma once

#include <QByteArrayView>

#include <optional>
#include <string_view>

namespace pivotrix::sim {

// How the controller reads the arguments that follow a command's letters.

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool oneOf(char c, std::string_view set)
{
    return set.find(c) != std::string_view::npos;
}

// An optional minus (where allowed), 1 to intDigits digits, then optionally a point and
// up to fracDigits digits; nothing else.
std::optional<double> parseNumber(QByteArrayView text, qsizetype intDigits, qsizetype fracDigits,
                                  bool signAllowed = false);
// The number at the start of a text, 0 when there is none (how the go-to queries read
// their argument).
double leadingNumber(QByteArrayView text);
// A short run of digits as a number; none for anything else.
std::optional<int> digitsValue(QByteArrayView text);

} // namespace pivotrix::sim
