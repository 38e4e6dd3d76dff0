#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pivotrix {

// The lock files of serial programs (LCK..ttyUSB0, holding the locker's process id),
// and which of them an open honours.

// A program that holds a port, as its lock file tells.
struct PortHolder
{
    qint64 pid = 0;
    QString program; // empty when unknown
};

// The folders whose lock files are honoured: the system's lock folder only. A lock in
// a world-writable folder such as /tmp or /var/tmp is not, as anyone could put one
// there and so block any port.
QStringList lockFolders();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString lockFileName(const QString &device);

// The process id a lock file's content names: text (the id on the first line, often
// in ten columns; QLockFile adds more lines) or the old binary form (a 4-byte int).
// Nothing unless it is a whole number from 1 to pidMax.
std::optional<qint64> parseLockPid(const QByteArray &content, qint64 pidMax);

// The highest process id this system hands out.
qint64 systemPidMax();

// The name a running process goes by (its command name), empty when unknown.
QString processName(qint64 pid);

// The running program whose lock file in lockFolders() claims device, a device
// node's path. A lock whose process is gone, or that names no valid process id,
// claims nothing.
std::optional<PortHolder> lockHolder(const QString &device);

} // namespace pivotrix
