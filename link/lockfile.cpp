/*
 * Finds the running program that claims a serial device through its lock file. lockHolder builds
 * the file's name from the device, reads it in each lock folder, has parseLockPid extract a
 * process id no higher than systemPidMax, and asks the kernel whether that process exists. The
 * first live claim wins; on systems other than Unix there is none. Files that cannot be read count
 * as empty and so claim nothing.
 */
#include "link/lockfile.h"

#include "link/portname.h"

#include <QFile>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#include <sys/types.h>
#endif

namespace pivotrix {
namespace {

// At most 4096 bytes are taken, so an oversized file in a lock folder costs little.
QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

// Digits only, no sign: "-1" or "+5" name no process.
std::optional<qint64> parseDecimal(QByteArrayView text)
{
    constexpr qsizetype MaxDigits = 18; // well within qint64
    // Eighteen digits reach 10^18 - 1, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > MaxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QStringList lockFolders()
{
#ifdef Q_OS_UNIX
    return {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};
#else
    return {};
#endif
}

QString lockFileName(const QString &device)
{
    // A slash cannot stand in a file name, so the one left in a name such as pts/3 becomes an
    // underscore.
    return QStringLiteral("LCK..") + portNameOf(device).replace(u'/', u'_');
}

std::optional<qint64> parseLockPid(const QByteArray &content, qint64 pidMax)
{
    const auto inRange = [pidMax](qint64 pid) -> std::optional<qint64> {
        if (pid >= 1 && pid <= pidMax)
            return pid;
        return std::nullopt;
    };
    const qsizetype end = content.indexOf('\n');
    const QByteArray first = content.left(end < 0 ? content.size() : end).trimmed();
    // Text is tried first: the four characters "1234" mean process 1234, not four raw bytes. A
    // number out of range ends the search here.
    if (const auto pid = parseDecimal(first))
        return inRange(*pid);
    // Binary form in the machine's own byte order. Process 10 is 0A 00 00 00 on a little-endian
    // machine: its first byte is taken as a line end above, which leaves no digits, and so it
    // arrives here.
    if (content.size() == 4) {
        qint32 raw = 0;
        std::memcpy(&raw, content.constData(), sizeof raw);
        return inRange(raw);
    }
    return std::nullopt;
}

qint64 systemPidMax()
{
    // The kernel's ceiling on 64-bit systems, should the setting be unreadable.
    constexpr qint64 PidMaxLimit = 4194304;
    const auto pidMax =
        parseDecimal(readSmallFile(QStringLiteral("/proc/sys/kernel/pid_max")).trimmed());
    return pidMax && *pidMax > 0 && *pidMax <= PidMaxLimit ? *pidMax : PidMaxLimit;
}

QString processName(qint64 pid)
{
    return QString::fromLocal8Bit(readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)))
        .trimmed();
}

std::optional<PortHolder> lockHolder(const QString &device)
{
#ifdef Q_OS_UNIX
    const QString name = lockFileName(device);
    const qint64 pidMax = systemPidMax();
    for (const QString &folder : lockFolders()) {
        const QByteArray content = readSmallFile(folder + u'/' + name);
        // Signal 0 delivers nothing and only tests for the process. The range check in
        // parseLockPid matters here, as kill() takes 0 and negative numbers for process groups.
        const auto pid = parseLockPid(content, pidMax);
        // Stale when whoever made it is gone; EPERM: alive, but another user's.
        if (!pid || (::kill(pid_t(*pid), 0) != 0 && errno != EPERM))
            continue;
        QString program = processName(*pid);
        // The file's own second line serves when the process name cannot be read; value(1) is
        // empty where there is no such line.
        if (program.isEmpty())
            program = QString::fromLocal8Bit(content.split('\n').value(1)).trimmed();
        return PortHolder{*pid, program};
    }
#else
    Q_UNUSED(device);
#endif
    return std::nullopt;
}

} // namespace pivotrix
