#pragma once

#include <QString>

namespace pivotrix {

// Where a port name and the device node it opens meet: "ttyUSB0" is /dev/ttyUSB0 (a
// path stays a path), "COM3" is \\.\COM3 on Windows. Empty stays empty.
QString systemPathOf(const QString &portName);

// The bare port name of a device node, as the port list shows it: /dev/ttyUSB0 is
// "ttyUSB0", /dev/pts/3 is "pts/3"; a path elsewhere stays as it is.
QString portNameOf(const QString &systemPath);

} // namespace pivotrix
