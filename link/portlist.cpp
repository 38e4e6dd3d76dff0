/*
 * Builds the list of serial ports a user picks from, turns its entries into text and notices when
 * it may have changed. The system's ports come in first, from PortSources or else from
 * systemPorts(); listPorts() then adds the stable names found as links in byIdDir, copying the
 * details of the port each one resolves to, and sorts the whole. portSummary() and portDetails()
 * only format an entry. PortWatch works apart from the list: it keeps a text fingerprint of the
 * folders, so a caller can poll it and build the list again only after a change.
 */
#include "link/portlist.h"

#include "link/portname.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif
#include <algorithm>
#include <utility>

namespace pivotrix {
namespace {

// "ttyUSB2" before "ttyUSB10": runs of digits compare as numbers.
bool naturalLess(const QString &a, const QString &b)
{
    // Both indexes walk in step, but a run of digits may differ in length, so each string needs
    // its own.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            const QString na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
            const auto trimmed = [](const QString &s) {
                qsizetype k = 0;
                // The last digit always stays, so "000" becomes "0" and not an empty text.
                while (k + 1 < s.size() && s[k] == u'0')
                    ++k;
                return s.mid(k);
            };
            const QString ta = trimmed(na), tb = trimmed(nb);
            // "ttyUSB2" against "ttyUSB10": the runs are "2" and "10", and length 1 is below 2, so
            // ttyUSB2 comes first. Nothing is converted to an integer, so no run is too long to
            // compare.
            if (ta.size() != tb.size())
                return ta.size() < tb.size();
            if (ta != tb)
                return ta < tb;
            // Runs of equal value are skipped whole, even when their leading zeros differ: "a01"
            // and "a1" count as equal here.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One string is used up: the one with less left goes first, so "ttyS" sorts before "ttyS0".
    return a.size() - i < b.size() - j;
}

QString usbId(const PortInfo &p)
{
    // Half an id names no device, so both must be known; callers leave out the empty text.
    if (!p.vendorId || !p.productId)
        return {};
    return usbIdText(*p.vendorId) + u':' + usbIdText(*p.productId);
}

} // namespace

QString usbIdText(quint16 id)
{
    // Padded with zeros to four places: 0x403 becomes "0403".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

bool PortInfo::operator==(const PortInfo &o) const
{
    // Compares every field, so a field added to PortInfo has to be added here too.
    return name == o.name && systemPath == o.systemPath && description == o.description &&
           manufacturer == o.manufacturer && serialNumber == o.serialNumber &&
           vendorId == o.vendorId && productId == o.productId && stableFor == o.stableFor;
}

// Windows: portlist_win.cpp.
#ifndef Q_OS_WIN
QList<PortInfo> systemPorts()
{
    QList<PortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortInfo p;
        p.name = info.portName();
        p.systemPath = info.systemLocation();
        p.description = info.description();
        p.manufacturer = info.manufacturer();
        p.serialNumber = info.serialNumber();
        // Left unset when the system knows no id, which keeps "unknown" apart from an id of 0.
        if (info.hasVendorIdentifier())
            p.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            p.productId = info.productIdentifier();
        ports << p;
    }
    return ports;
}
#endif

void readInstanceId(const QString &instanceId, PortInfo &port)
{
    // USB\VID_0403&PID_6001\A50285BI, or FTDIBUS\VID_0403+PID_6001+A50285BIA\0000 from
    // FTDI's own driver. Only USB's last part is the serial number; Windows makes one up
    // with '&' in it for a device that has none.
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = ids.match(instanceId);
    // Without both ids in the text, port stays exactly as the caller passed it.
    if (!m.hasMatch())
        return;
    port.vendorId = quint16(m.captured(1).toUShort(nullptr, 16));
    port.productId = quint16(m.captured(2).toUShort(nullptr, 16));
    const QStringList parts = instanceId.split(u'\\');
    // The FTDIBUS form also splits into three parts, but its first part is not USB, so its "0000"
    // is not taken for a serial number.
    if (parts.size() == 3 && parts[0].compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0 &&
        !parts[2].contains(u'&'))
        port.serialNumber = parts[2];
}

QList<PortInfo> listPorts(const QList<PortInfo> &system, const QString &byIdDir)
{
    QList<PortInfo> ports;
    for (const PortInfo &p : system) {
        // One entry per device node: of several with the same systemPath the first wins.
        const bool seen = std::any_of(ports.cbegin(), ports.cend(), [&](const PortInfo &q) {
            return q.systemPath == p.systemPath;
        });
        if (!seen)
            ports << p;
    }

    // QDir::System is needed because the links lead to device nodes, which Qt lists only as system
    // files.
    const QFileInfoList links =
        QDir(byIdDir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath(); // empty once the device is gone
        if (target.isEmpty() || !link.isSymLink())
            continue;
        // Looks in system and not in ports, which by now may hold stable entries with the same
        // systemPath. Both sides are resolved, so a systemPath that is itself a link still
        // matches.
        const auto of = std::find_if(system.cbegin(), system.cend(), [&](const PortInfo &p) {
            return QFileInfo(p.systemPath).canonicalFilePath() == target;
        });
        // A link to a device the system did not report is still listed, only without details: for
        // /dev/ttyUSB3, stableFor becomes "ttyUSB3".
        PortInfo stable = of != system.cend() ? *of : PortInfo{};
        stable.systemPath = of != system.cend() ? of->systemPath : target;
        stable.stableFor = of != system.cend() ? of->name : portNameOf(target);
        stable.name = link.absoluteFilePath();
        ports << stable;
    }

    // Grouping by systemPath comes first, which keeps a device's stable names next to its bare
    // name; the later tests only order entries within one device.
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo &a, const PortInfo &b) {
        if (a.systemPath != b.systemPath)
            return naturalLess(a.systemPath, b.systemPath);
        if (a.isStable() != b.isStable())
            return a.isStable();
        return a.name < b.name;
    });
    return ports;
}

QList<PortInfo> listPorts(const PortSources &sources)
{
    // An empty function in sources means the real ports of this platform.
    return listPorts(sources.systemPorts ? sources.systemPorts() : systemPorts(), sources.byIdDir);
}

QString portSummary(const PortInfo &port)
{
    QStringList parts;
    if (port.isStable())
        parts << QStringLiteral("stable name of %1").arg(port.stableFor);
    if (!port.description.isEmpty())
        parts << port.description;
    // A manufacturer that only repeats the description is not shown twice.
    if (!port.manufacturer.isEmpty() && port.manufacturer != port.description)
        parts << port.manufacturer;
    if (!port.serialNumber.isEmpty())
        parts << QStringLiteral("serial %1").arg(port.serialNumber);
    if (const QString id = usbId(port); !id.isEmpty())
        parts << QStringLiteral("USB %1").arg(id);
    return parts.join(QStringLiteral(" · "));
}

QString portDetails(const PortInfo &port)
{
    QStringList lines;
    if (port.isStable())
        lines << QStringLiteral("Stable name of %1 (%2): it stays the same when the adapter is "
                                "plugged in again or gets another number, so it is the best "
                                "name to remember.")
                     .arg(port.stableFor, port.systemPath);
    else
        lines << port.systemPath;
    // Drops the whole line for an unknown value, label included.
    const auto add = [&lines](const char *label, const QString &value) {
        if (!value.isEmpty())
            lines << QLatin1String(label) + value;
    };
    add("Description: ", port.description);
    add("Manufacturer: ", port.manufacturer);
    add("Serial number: ", port.serialNumber);
    add("USB vendor:product: ", usbId(port));
    return lines.join(u'\n');
}

// m_last is filled by fingerprint(), which reads m_sources, so m_sources must stay declared first
// in the class.
PortWatch::PortWatch(PortSources sources)
    : m_sources(std::move(sources))
    , m_last(fingerprint())
{}

bool PortWatch::changed()
{
    QString now = fingerprint();
    if (now == m_last)
        return false;
    // Remembering the new state makes each change count once. A port that leaves and returns
    // between two calls goes unnoticed if the fingerprint ends up the same.
    m_last = std::move(now);
    return true;
}

QString PortWatch::fingerprint() const
{
    const QDir dev(m_sources.devDir);
    if (!dev.exists()) {
        // No device folder to watch (Windows): ask the system itself.
        QStringList names;
        for (const PortInfo &p : m_sources.systemPorts ? m_sources.systemPorts() : systemPorts())
            names << p.systemPath;
        return names.join(u'\n');
    }
    const auto filter = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    // Takes in all of devDir's entries, not only serial ports, so a change here does not prove
    // that the port list differs.
    QString print = dev.entryList(filter).join(u'\n');
    // A stable name may come back pointing at another number under the same name.
    for (const QFileInfo &link : QDir(m_sources.byIdDir).entryInfoList(filter))
        print += u'\n' + link.fileName() + QStringLiteral(" -> ") + link.symLinkTarget();
    return print;
}

} // namespace pivotrix
