/*
 * Makes and removes the symbolic link to the terminal, working on the link itself and not on what
 * it points to.
 */
#include "sim/portlink.h"
#include "sim/syserror.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

namespace pivotrix::sim {

std::optional<QString> createLink(const QString &link, const QString &target)
{
    const QByteArray path = link.toLocal8Bit();
    struct stat st
    {
    };
    // lstat() also finds a link whose terminal is gone; stat() would fail on it, and symlink()
    // would then find the path taken.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return QStringLiteral("%1 exists and is not a symbolic link").arg(link);
        ::unlink(path.constData());
    }
    if (::symlink(target.toLocal8Bit().constData(), path.constData()) != 0)
        return systemError("symlink");
    return std::nullopt;
}

void removeLink(const QString &link, const QString &target)
{
    const QByteArray path = link.toLocal8Bit();
    char buf[256];
    // readlink() adds no terminating zero, so the comparison uses the returned length.
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    if (n > 0 && QByteArray(buf, n) == target.toLocal8Bit())
        ::unlink(path.constData());
}

} // namespace pivotrix::sim
