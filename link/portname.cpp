#include "link/portname.h"

namespace pivotrix {
namespace {

#ifdef Q_OS_WIN
const QString DevicePrefix = QStringLiteral("\\\\.\\");
#else
const QString DevicePrefix = QStringLiteral("/dev/");
#endif

} // namespace

QString systemPathOf(const QString &portName)
{
    if (portName.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // \\.\COM12 as the operator may type it (COM10 and up need the prefix).
    if (portName.startsWith(DevicePrefix))
        return portName;
#else
    if (portName.startsWith(u'/'))
        return portName;
#endif
    return DevicePrefix + portName;
}

QString portNameOf(const QString &systemPath)
{
    return systemPath.startsWith(DevicePrefix) ? systemPath.mid(DevicePrefix.size()) : systemPath;
}

} // namespace pivotrix
