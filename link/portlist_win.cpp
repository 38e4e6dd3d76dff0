// The port list on Windows: the names from the registry's SERIALCOMM map (every serial
// port the system has, whatever its driver), and what SetupAPI knows of each (friendly
// name, manufacturer, USB ids and serial number).
#include "link/portlist.h"

#include "link/portname.h"

#include <QHash>
#include <QRegularExpression>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

namespace pivotrix {
namespace {

// Reads up to the terminating null, so every buffer passed in must have one.
QString fromWide(const wchar_t *text)
{
    return QString::fromWCharArray(text);
}

QStringList serialCommNames()
{
    QStringList names;
    HKEY key = nullptr;
    // A map that cannot be opened counts as no ports, not as an error.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        // Both sizes are overwritten by the call and must be set afresh for each entry. This one
        // counts characters, dataSize counts bytes.
        DWORD valueSize = DWORD(std::size(value));
        wchar_t data[256];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, value, &valueSize, nullptr, &type,
                                      reinterpret_cast<BYTE *>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry text may come without its null. dataSize was held one character short of the
        // buffer, at most 510 bytes, so the index is at most 255, the last place.
        data[dataSize / sizeof(wchar_t)] = 0;
        names << fromWide(data);
    }
    RegCloseKey(key);
    return names;
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property)
{
    // Zeroed, and the call gets two bytes less than its size, so the text ends in a null whatever
    // was stored. A missing property, or one that does not fit, gives an empty string.
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE *>(text), sizeof text - 2,
                                           nullptr) ||
        type != REG_SZ)
        return {};
    return fromWide(text);
}

// What SetupAPI knows of the ports of class "Ports", by port name.
QHash<QString, PortInfo> portDetails()
{
    QHash<QString, PortInfo> byName;
    // DIGCF_PRESENT leaves out devices that were installed once but are not connected now.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return byName;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure without it.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[64] = {};
        DWORD size = sizeof name - sizeof(wchar_t), type = 0;
        const bool named =
            RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        // Closed before the result is looked at, so that skipping a device leaks no key.
        RegCloseKey(key);
        if (!named)
            continue;
        PortInfo p;
        p.name = fromWide(name);
        // "USB Serial Port (COM3)": the port's own name is shown beside it anyway.
        p.description = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
        // For COM3, "USB Serial Port (COM3)" becomes "USB Serial Port"; only a match at the very
        // end is cut.
        p.description.remove(QRegularExpression(
            QStringLiteral("\\s*\\(%1\\)$").arg(QRegularExpression::escape(p.name))));
        // Also reached when the friendly name was nothing but the port name in brackets.
        if (p.description.isEmpty())
            p.description = deviceProperty(set, device, SPDRP_DEVICEDESC);
        p.manufacturer = deviceProperty(set, device, SPDRP_MFG);
        wchar_t id[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, id, DWORD(std::size(id)), nullptr))
            readInstanceId(fromWide(id), p);
        // Upper case on both sides lets systemPorts() find the entry however the two sources spell
        // the name.
        byName.insert(p.name.toUpper(), p);
    }
    SetupDiDestroyDeviceInfoList(set);
    return byName;
}

} // namespace

QList<PortInfo> systemPorts()
{
    // The SERIALCOMM names decide which ports are listed; the details only enrich them.
    const QHash<QString, PortInfo> details = portDetails();
    QList<PortInfo> ports;
    for (const QString &name : serialCommNames()) {
        // A port SetupAPI does not know gets a default PortInfo here and is listed with just its
        // name and path.
        PortInfo p = details.value(name.toUpper());
        p.name = name;
        p.systemPath = systemPathOf(name);
        ports << p;
    }
    return ports;
}

} // namespace pivotrix
