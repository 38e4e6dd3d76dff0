#pragma once

#include "link/lockfile.h"
#include "link/serialport.h"

#include <QString>
#include <QStringList>

namespace pivotrix {

// Why a port could not be opened, as far as the system tells.
enum class OpenCause {
    NoName,           // the port name is empty
    NameTooLong,      // the name is longer than any path the system takes
    NotPresent,       // no such device (unplugged, or back under another number)
    NotSerial,        // the path exists but is no serial port
    PermissionDenied, // the user may not open the device
    Busy,             // another program holds the port
    Other,            // anything else: the system's own words
};

// What the system reports about a failed open: the cause and the facts that its
// remedy names. Gathered by probeOpenFailure(); tests build them by hand.
struct OpenFacts
{
    OpenCause cause = OpenCause::Other;
    QString path; // as tried

    // PermissionDenied
    QString user;               // who runs the program
    QString group;              // the device's group, e.g. dialout (uucp elsewhere)
    bool groupMayOpen = true;   // the group has read and write access
    bool inGroupNotYet = false; // the user is in the group, but not in this login

    // Busy
    QString holder;            // the program holding the port, when known
    qint64 holderPid = 0;      // and its process id
    bool modemManager = false; // a ttyACM device just plugged in, while ModemManager runs
    QString usbVendor;         // e.g. 2341, for a rule that keeps ModemManager away
    QString usbProduct;        // e.g. 0043

    // NotPresent
    QStringList presentPorts; // what is there now, e.g. "ttyUSB1 (FT232R USB UART)"
    bool stableName = false;  // path is a link (as in /dev/serial/by-id) that points nowhere

    // Other
    QString systemMessage;
};

// The paragraph below "Could not open device <path>": the cause and what to do.
QString explainOpenFailure(const OpenFacts &facts);

// The whole message of a failed open: "Could not open device <path>", then the
// explanation as a paragraph of its own.
QString openFailureMessage(const OpenFacts &facts);

// Asks the system why path could not be opened, after QSerialPort reported error
// (with errorString) for it: the device node, its group and the user's groups, lock
// files, ModemManager.
OpenFacts probeOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                           const QString &errorString);

} // namespace pivotrix
