#include "link/reconnector.h"

#include "link/portlist.h"
#include "link/seriallink.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>

namespace pivotrix {
#ifndef Q_OS_WIN
namespace {

// The folder a path lies in, or where that is gone, its nearest ancestor that exists.
// (Windows has no device folder to watch.)
QString nearestFolder(const QString &path)
{
    QDir folder = QFileInfo(path).absoluteDir();
    while (!folder.exists() && !folder.isRoot() && folder.cdUp()) {
    }
    return folder.absolutePath();
}

} // namespace
#endif

QString gapText(std::chrono::seconds gap)
{
    const qint64 s = std::max<qint64>(0, gap.count());
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

Reconnector::Reconnector(SerialLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    connect(&m_slowCheck, &QTimer::timeout, this, [this] {
        watchFolders();
        attempt();
    });
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &Reconnector::attempt);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &Reconnector::folderChanged);
    // Where a name points is known only while its node exists: taken at each open.
    connect(&m_link, &SerialLink::activeChanged, this, [this](bool active) {
        if (active)
            m_node = QFileInfo(m_link.systemPath()).canonicalFilePath();
    });
}

bool Reconnector::devicePresent(const QString &systemPath)
{
#ifdef Q_OS_WIN
    for (const PortInfo &port : systemPorts())
        if (port.systemPath.compare(systemPath, Qt::CaseInsensitive) == 0)
            return true;
    return false;
#else
    return QFileInfo::exists(systemPath); // a name whose link dangles is not there
#endif
}

void Reconnector::start()
{
    m_waiting = true;
    m_device = m_link.systemPath();
    m_since = QDateTime::currentDateTimeUtc();
    m_settleLeft = 0;
    // The first try waits for a change or the slow check: a device that fails at once
    // while its node stays must not be reopened and lost again in a tight loop.
    watchFolders();
}

void Reconnector::stop()
{
    m_waiting = false;
    m_slowCheck.stop();
    m_settle.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
}

void Reconnector::watchFolders()
{
    QSet<QString> wanted;
#ifndef Q_OS_WIN
    for (const QString &path : {m_device, m_node})
        if (path.startsWith(u'/'))
            wanted.insert(nearestFolder(path));
#endif
    for (const QString &folder : m_watcher.directories())
        if (!wanted.remove(folder))
            m_watcher.removePath(folder);
    if (!wanted.isEmpty())
        m_watcher.addPaths(wanted.values());
    const auto check = m_watcher.directories().isEmpty() ? UnwatchedCheck : SlowCheck;
    if (!m_slowCheck.isActive() || m_slowCheck.intervalAsDuration() != check)
        m_slowCheck.start(check);
}

void Reconnector::folderChanged()
{
    if (!m_waiting)
        return;
    // The folder itself may have gone or come (/dev/serial with the first adapter).
    watchFolders();
    m_settleLeft = SettleRetries;
    attempt();
}

void Reconnector::attempt()
{
    if (!m_waiting || m_link.active() || !devicePresent(m_device))
        return;
    try {
        m_link.setActive(true);
    } catch (const std::exception &) {
        // Refused (not ready yet, busy): tried again shortly after a change, else at the
        // next change or slow check.
        if (m_settleLeft-- > 0)
            m_settle.start(SettleRetry);
        return;
    }
    const QDateTime since = m_since;
    stop();
    emit reopened(since);
}

} // namespace pivotrix
