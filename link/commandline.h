#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace pivotrix {

// Ends every command line; the controller runs a command at the CR and ignores the LF.
extern const QString CommandTerminator;

// prefix + argument as typed + CommandTerminator.
QString commandLine(const QString &prefix, const QString &argument = QString());

// The offsets to UTC a clock can have, in minutes: -12 to +14 hours.
constexpr int LeastOffsetMinutes = -12 * 60;
constexpr int GreatestOffsetMinutes = 14 * 60;

// Converts an offset-to-UTC text in hours to minutes: leading blanks and a sign
// allowed, decimal digits, and for the zones half or a quarter of an hour off a whole
// hour a fraction ("5.5", "5,75") or minutes ("5:45"). Throws Error("\"<text>\" is an
// invalid integer") for text that is no such number, and Notice for a number that is
// no whole, half or quarter hour or lies outside -12..+14 hours.
int parseOffsetMinutes(const QString &text);

// An offset as the field shows it: hours, with a fraction where it has one ("5.5",
// "-3.5", "5.75"); minutes that are no quarter hour go to the nearest one.
QString offsetText(int minutes);

// The controller's clock argument: UTC as yyyymmddhhmm (seconds dropped), where
// UTC = local date and time minus the offset. Throws as parseOffsetMinutes() does,
// and Error for an offset that moves the date out of 1..9999.
QString clockText(const QDate &localDate, const QTime &localTime, const QString &offsetText);

} // namespace pivotrix
