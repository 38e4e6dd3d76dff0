#pragma once

#include "sim/simengine.h"

#include <QString>

#include <variant>

class QCoreApplication;

namespace pivotrix::sim {

// What the command line asks for.
struct CommandLine
{
    SimOptions options;
    QString linkPath;         // empty: no link
    bool exitOnEof = false;   // end when standard input ends
    bool resetOnOpen = false; // the board restarts whenever a program opens the port
};

// Reads the command line; --help and --version print and end the program here. An
// error message for a bad argument.
std::variant<CommandLine, QString> parseCommandLine(const QCoreApplication &app);

} // namespace pivotrix::sim
