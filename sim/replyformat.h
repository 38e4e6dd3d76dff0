#pragma once

#include <QByteArray>

namespace pivotrix::sim {

// Numbers as the controller prints them in its replies and its debug dump. The C
// library's printf follows the process locale; replies never do.

QByteArray number(long long value);
// Rounded to a number of decimals, never "-0.00".
QByteArray fixed(double value, int decimals);
// A reading with its whole part padded to three digits: 045.000000, +045.000000.
QByteArray padded(double value, bool withSign);
// A raw azimuth as \?AZ gives it: a 0 before it when below 100 and another when below
// 10, then the number with 6 decimals of which only the first 8 significant digits are
// real, the rest 0 (00-11.000000 for -11, 170.799990 for 170.799988).
QByteArray rawReading(double value);
// Whole degrees as the firmware shows them: truncated, single precision's error and all.
long long whole(double degrees);
// A heading in [0, 360).
double compass(double degrees);

} // namespace pivotrix::sim
