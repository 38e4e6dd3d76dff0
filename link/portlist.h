#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pivotrix {

// One entry of the port list: a port the system knows, or a stable name that udev
// keeps for a USB adapter under /dev/serial/by-id.
struct PortInfo
{
    QString name;       // what goes into Device: a bare port name, or a stable name's path
    QString systemPath; // the device node it opens, e.g. /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    // For a stable name: the port name it points to now (e.g. ttyUSB0); empty otherwise.
    QString stableFor;

    bool isStable() const { return !stableFor.isEmpty(); }
    bool operator==(const PortInfo &o) const;
};

// Where the list comes from. Tests point the folders at fake ones and the system
// ports at a table.
struct PortSources
{
    QString devDir = QStringLiteral("/dev");
    QString byIdDir = QStringLiteral("/dev/serial/by-id");
    std::function<QList<PortInfo>()> systemPorts;
};

// The serial ports the system reports, with what it knows of each.
QList<PortInfo> systemPorts();

// The system ports plus every stable name in byIdDir, ordered by device (ttyACM0,
// ttyUSB0, ttyUSB1, ...) with the stable names of a device before its bare name, as
// they are the better ones to remember. A stable name carries the details of the port
// it points to; one whose device is gone is left out.
QList<PortInfo> listPorts(const QList<PortInfo> &system, const QString &byIdDir);

// Everything of sources at once.
QList<PortInfo> listPorts(const PortSources &sources);

// The USB vendor and product ids and the serial number that a Windows device instance
// id holds (USB\VID_0403&PID_6001\A50285BI), into port; nothing for a device that is
// not on USB.
void readInstanceId(const QString &instanceId, PortInfo &port);

// A USB vendor or product id as lsusb and udev rules write it: four hex digits.
QString usbIdText(quint16 id);

// What the system knows of a port in one line ("FT232R USB UART · FTDI · A50285BI ·
// 0403:6001"), led by "stable name of ttyUSB0" for a stable name; empty when nothing is
// known.
QString portSummary(const PortInfo &port);
// The same in full, one fact per line, for a tooltip.
QString portDetails(const PortInfo &port);

// Notices ports coming and going cheaply: a fingerprint of the device folders' entries
// (and of where the stable names point), without asking the system for its ports.
class PortWatch
{
public:
    explicit PortWatch(PortSources sources);
    // True when the folders changed since the last call (or the construction).
    bool changed();

private:
    QString fingerprint() const;

    PortSources m_sources;
    QString m_last;
};

} // namespace pivotrix
