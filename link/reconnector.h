#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace pivotrix {

class SerialLink;

// "37 s", "5 min 3 s", "2 h 5 min": how long the device was away.
QString gapText(std::chrono::seconds gap);

// Brings a port whose device went away back: while it waits, it opens the link's port
// again, by the name the operator chose and with the same line settings, as soon as the
// device is there. A by-id name comes back pointing at whatever node the device got,
// so it watches both the folder of that name and the folder of the node it last
// pointed to (the nearest folder that exists, since /dev/serial goes with the last
// adapter), which wakes it only when an entry there changes. A slow check besides
// catches what a watch misses; where no folder can be watched (a COM port, or the
// system's watches used up) that check runs once a second instead. Nothing is
// polled in between. A node that has just appeared may refuse the open for a moment
// (udev sets its group and mode after creating it): a refused open is tried again a
// few times shortly after.
class Reconnector : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds SlowCheck{5000};
    static constexpr std::chrono::milliseconds UnwatchedCheck{1000};
    static constexpr std::chrono::milliseconds SettleRetry{250};
    static constexpr int SettleRetries = 8;

    explicit Reconnector(SerialLink &link, QObject *parent = nullptr);

    bool waiting() const { return m_waiting; }
    // The system path waited for, and since when (UTC).
    QString device() const { return m_device; }
    QDateTime since() const { return m_since; }

    // Starts waiting for the link's device, away since now.
    void start();
    // Gives up waiting; the port stays closed.
    void stop();

    // Whether the device can be tried: its node (or the one its name points to) exists.
    static bool devicePresent(const QString &systemPath);

signals:
    // The port is open again, after waiting since the given time (UTC).
    void reopened(const QDateTime &since);

private:
    void watchFolders();
    void folderChanged();
    void attempt();

    SerialLink &m_link;
    QFileSystemWatcher m_watcher;
    QTimer m_slowCheck;
    QTimer m_settle;
    int m_settleLeft = 0;
    bool m_waiting = false;
    QString m_device;
    QString m_node; // what the name pointed to when the port was last open
    QDateTime m_since;
};

} // namespace pivotrix
