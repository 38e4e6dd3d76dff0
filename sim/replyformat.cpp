/*
 * Turns values into reply text: padded and rawReading put zeros around what fixed rounds and
 * prints, while whole and compass return plain numbers.
 */
#include "sim/replyformat.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {

QByteArray number(long long value)
{
    return QByteArray::number(value);
}

QByteArray fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Rounding comes first, so -0.001 at two decimals is already -0.0 when compared with 0.
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0.00"
    return QByteArray::number(rounded, 'f', decimals);
}

QByteArray padded(double value, bool withSign)
{
    QByteArray digits = fixed(std::abs(value), 6);
    while (digits.indexOf('.') < 3)
        digits.prepend('0');
    // The sign is taken from the rounded text, so -0.0000001 counts as zero and gets no minus.
    if (fixed(value, 6).startsWith('-'))
        return '-' + digits;
    return withSign ? '+' + digits : digits;
}

QByteArray rawReading(double value)
{
    // The firmware prints 8 significant digits and pads the six decimals with zeros.
    int wholeDigits = 1;
    for (double whole = std::abs(value); whole >= 10 && wholeDigits < 8; whole /= 10)
        ++wholeDigits;
    // 170.799988 has three whole digits, leaving five decimals: 170.79999, then one 0.
    const int decimals = std::min(6, 8 - wholeDigits);
    QByteArray text = fixed(value, decimals) + QByteArray(6 - decimals, '0');
    if (value < 10)
        text.prepend('0');
    if (value < 100)
        text.prepend('0');
    return text;
}

long long whole(double degrees)
{
    return (long long)std::trunc(degrees);
}

double compass(double degrees)
{
    // fmod keeps the sign: -450 gives -90, then 270.
    const double heading = std::fmod(degrees, 360.0);
    return heading < 0 ? heading + 360 : heading;
}

} // namespace pivotrix::sim
