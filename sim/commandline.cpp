/*
 * Turns the program's arguments into a CommandLine, or into an error text for the caller to print.
 * Qt's parser deals with syntax, help and unknown options and may end the process itself; what it
 * lets through, stray positional arguments and the values of the numeric options, is checked here.
 * Options have to be declared before they are processed, and processed before they are read.
 * Nothing is opened or created on the way, so main can refuse a bad argument before the terminal
 * exists.
 */
#include "sim/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pivotrix::sim {
namespace {

std::optional<double> positiveNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

std::variant<CommandLine, QString> parseCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated GS-232 rotator controller on a pseudo-terminal.\n"
        "Prints the terminal's path as the first line of standard output.\n\n"
        "It answers like the controller's firmware 2023.10.06.2200 in one of two builds:\n"
        "  full (the default)  azimuth and elevation, clock, locator and moon tracking:\n"
        "                      every set-up command gets a station's answer\n"
        "  stock (--stock)     the firmware as shipped: azimuth only, no clock, no\n"
        "                      locator; \\B, \\O, \\G and B answer as that build does"));
    parser.addHelpOption();
    const QCommandLineOption stock(
        QStringLiteral("stock"),
        QStringLiteral("Act as the stock build: azimuth only, no clock, no locator."));
    const QCommandLineOption gs232a(QStringLiteral("gs232a"),
                                    QStringLiteral("Position replies in GS-232A format."));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Turning speed in degrees per second (6)."),
                                   QStringLiteral("DEG_PER_S"), QStringLiteral("6"));
    const QCommandLineOption debugPeriod(
        QStringLiteral("debug-period"),
        QStringLiteral("Pause in seconds after each block of the debug dump, fractions "
                       "allowed (3); \\Dn sets it while running."),
        QStringLiteral("SECONDS"), QStringLiteral("3"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make PATH a symbolic link to the terminal."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption exitOnEof(QStringLiteral("exit-on-eof"),
                                       QStringLiteral("End when standard input ends."));
    const QCommandLineOption resetOnOpen(
        QStringLiteral("reset-on-open"),
        QStringLiteral("Act as a development board whose adapter resets it whenever a "
                       "program opens the port: input is ignored for the 1.5 s boot time, "
                       "then the controller starts as after power-on (uptime, clock, the 5 s "
                       "start-up window and the debug dump begin again; unsaved settings are "
                       "lost)."));
    parser.addOptions({stock, gs232a, speed, debugPeriod, link, exitOnEof, resetOnOpen});
    // Does not return for --help or an unknown option: Qt prints its text and exits. Below this
    // line the options are known to be well formed, but their values are not checked.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());

    CommandLine line;
    line.options.build = parser.isSet(stock) ? Build::Stock : Build::Full;
    line.options.gs232a = parser.isSet(gs232a);
    // An option that was not given yields its declared default, "6" or "3", so absence needs no
    // case of its own.
    const std::optional<double> degreesPerSecond = positiveNumber(parser.value(speed));
    const std::optional<double> periodSeconds = positiveNumber(parser.value(debugPeriod));
    if (!degreesPerSecond || !periodSeconds || *periodSeconds > 86400)
        return QStringLiteral("--speed and --debug-period take a positive number");
    line.options.degreesPerSecond = *degreesPerSecond;
    // Rounded to whole milliseconds and kept at 1 or more: 2.5 gives 2500, while 0.0004 would
    // round to 0 and becomes 1. The upper bound checked above keeps the product small.
    line.options.debugPeriod = Millis(std::max(1LL, std::llround(*periodSeconds * 1000)));
    line.linkPath = parser.value(link);
    line.exitOnEof = parser.isSet(exitOnEof);
    line.resetOnOpen = parser.isSet(resetOnOpen);
    return line;
}

} // namespace pivotrix::sim
