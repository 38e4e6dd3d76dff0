#pragma once

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pivotrix::sim {

// A failed system call's message: "what: reason", from errno.
inline QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// A message on standard error, named after the program.
inline void complain(const QString &message)
{
    std::fprintf(stderr, "pivotrix-sim: %s\n", qPrintable(message));
}

} // namespace pivotrix::sim
