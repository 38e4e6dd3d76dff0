#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace pivotrix {

// Ends every command line; the controller runs a command at the CR and ignores the LF.
extern const QString CommandTerminator;

// prefix + argument as typed + CommandTerminator.
QString commandLine(const QString &prefix, const QString &argument = QString());

// Converts an offset-to-UTC text the way the operator expects from a number field:
// leading blanks and a sign allowed, decimal digits only, signed 32-bit range.
// Throws Error("\"<text>\" is an invalid integer") otherwise.
int parseOffsetHours(const QString &text);

// The controller's clock argument: UTC as yyyymmddhhmm (seconds dropped), where
// UTC = local date and time minus the offset in whole hours. Throws Error for an
// offset text that is not a whole number or that moves the date out of 1..9999.
QString clockText(const QDate &localDate, const QTime &localTime, const QString &offsetText);

} // namespace pivotrix
